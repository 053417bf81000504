// Keeps the archive of all layers non-empty before the layers have sources.
