#include "LineReader.h"

#include <editline/readline.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "Terminal.h"

namespace velkor::shell {

namespace {

void DropCarriageReturn(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

class TextLineReader : public LineReader {
 public:
  TextLineReader(std::string text, std::string name) : text_(std::move(text)), name_(std::move(name)) {}

  bool Read(std::string& line, bool) override {
    if (at_ > text_.size() || (at_ == text_.size() && number_ > 0)) return false;
    const size_t end = std::min(text_.find('\n', at_), text_.size());
    line.assign(text_, at_, end - at_);
    DropCarriageReturn(line);
    at_ = end + 1;
    ++number_;
    return true;
  }

  std::string Where() const override {
    return text_.find('\n') == std::string::npos ? name_ : name_ + ":" + std::to_string(number_);
  }

 private:
  std::string text_;
  std::string name_;
  size_t at_ = 0;
  int number_ = 0;
};

class FileLineReader : public LineReader {
 public:
  explicit FileLineReader(const std::string& path)
      : file_(path.empty() || path == "-" ? stdin : std::fopen(path.c_str(), "rb")),
        name_(path.empty() || path == "-" ? "stdin" : path) {
    if (!file_) throw std::runtime_error("cannot open " + path);
  }
  ~FileLineReader() override {
    if (file_ != stdin) std::fclose(file_);
    std::free(buffer_);
  }

  bool Read(std::string& line, bool) override {
    const ssize_t n = getline(&buffer_, &capacity_, file_);
    if (n < 0) return false;
    line.assign(buffer_, static_cast<size_t>(n));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    DropCarriageReturn(line);
    ++number_;
    return true;
  }

  std::string Where() const override { return name_ + ":" + std::to_string(number_); }

 private:
  std::FILE* file_;
  std::string name_;
  char* buffer_ = nullptr;  // getline's, freed here
  size_t capacity_ = 0;
  int number_ = 0;
};

// The line editor takes multibyte input only under a multibyte character
// type; the terminal speaks UTF-8, whatever the locale says. Only the
// character type changes: numbers and dates keep the C locale.
void UseUtf8Input() {
  const char* chosen = std::setlocale(LC_CTYPE, "");
  if (!chosen || MB_CUR_MAX == 1) std::setlocale(LC_CTYPE, "C.UTF-8");
}

class PromptLineReader : public LineReader {
 public:
  explicit PromptLineReader(std::string historyFile) : history_(std::move(historyFile)) {
    UseUtf8Input();
    rl_catch_signals = 0;
    using_history();
    stifle_history(kHistoryEntries);
    if (!history_.empty()) read_history(history_.c_str());
  }
  ~PromptLineReader() override {
    if (!history_.empty()) write_history(history_.c_str());
  }

  bool Read(std::string& line, bool continuation) override {
    if (pending_.empty() && !Prompt(continuation)) return false;
    const size_t end = pending_.find('\n');
    line = pending_.substr(0, end);
    pending_.erase(0, end == std::string::npos ? std::string::npos : end + 1);
    ++number_;
    return true;
  }

  std::string Where() const override { return "line " + std::to_string(number_); }

  void Remember(const std::string& entry) override { add_history(entry.c_str()); }

 private:
  static constexpr int kHistoryEntries = 1000;

  // Reads what is typed (several lines when it came from the history).
  // The editor is fed one key at a time while Ctrl-C is blocked everywhere
  // but in the wait for a key, so an interrupt always ends that wait and
  // never leaves the editor halfway through a key.
  bool Prompt(bool continuation) {
    sigset_t interrupt, others;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt, &others);
    typed_.reset();
    done_ = false;
    rl_callback_handler_install(continuation ? "   ...> " : "velkor> ", &PromptLineReader::OnLine);
    while (!done_ && !terminal::Interrupted()) {
      pollfd key{STDIN_FILENO, POLLIN, 0};
      if (ppoll(&key, 1, nullptr, &others) > 0) rl_callback_read_char();
    }
    if (!done_) {  // Ctrl-C: what was typed goes
      rl_replace_line("", 0);
      std::fputc('\n', stdout);
    }
    rl_callback_handler_remove();
    sigprocmask(SIG_SETMASK, &others, nullptr);
    pending_ = typed_.value_or("");
    return typed_.has_value() || !done_;
  }

  // The editor's line handler: the line typed, or null at the end of input.
  static void OnLine(char* line) {
    done_ = true;
    if (line) typed_ = line;
    std::free(line);
  }

  // The editor's handler takes no context: one prompt per process.
  static inline bool done_ = false;                  // the editor handed over a line or the end
  static inline std::optional<std::string> typed_;  // the line, absent at the end of input
  std::string history_;
  std::string pending_;  // lines typed but not yet handed out
  int number_ = 0;
};

}  // namespace

std::unique_ptr<LineReader> TextLines(std::string text, std::string name) {
  return std::make_unique<TextLineReader>(std::move(text), std::move(name));
}

std::unique_ptr<LineReader> FileLines(const std::string& path) { return std::make_unique<FileLineReader>(path); }

std::unique_ptr<LineReader> PromptLines(const std::string& historyFile) {
  return std::make_unique<PromptLineReader>(historyFile);
}

std::string DefaultHistoryFile() {
  if (const char* file = std::getenv("VELKOR_HISTORY")) return file;
  const char* home = std::getenv("HOME");
  return home && *home ? std::string(home) + "/.velkor_history" : std::string();
}

}  // namespace velkor::shell
