// The backslash commands over the module's own operations: the catalogue
// (lists, existence, drops, column types), generators and keys, the pool
// report, status and counters, the log window, a new database. Names are
// typed as UTF-8 and reach the module as Windows-1251.
#pragma once

#include "CommandKit.h"

namespace velkor::shell {

void ListTables(ShellState& state, const Words& args);   // \d
void ListIndexes(ShellState& state, const Words& args);  // \di
void Exists(ShellState& state, const Words& args);       // NAME [KIND]
void Drop(ShellState& state, const Words& args);         // NAME [KIND]
void FieldType(ShellState& state, const Words& args);    // CODE [SIZE]
void Generator(ShellState& state, const Words& args);    // NAME
void Key(ShellState& state, const Words& args);          // NAME [DELTA]
void SetGenerator(ShellState& state, const Words& args); // NAME VALUE
void Pool(ShellState& state, const Words& args);
void Status(ShellState& state, const Words& args);
void Log(ShellState& state, const Words& args);          // on|off
void ClearLog(ShellState& state, const Words& args);
void Connect(ShellState& state, const Words& args);      // [KEY=VALUE...|FILE]

}  // namespace velkor::shell
