#include "cli/BarLine.h"

#include <ostream>

#include "cli/PrintableStream.h"
#include "text/PrintableText.h"

namespace ravo {

BarLine::BarLine(std::ostream& out, std::ostream& err, bool sharedTerminal)
    : out_(out), err_(err), sharedTerminal_(sharedTerminal) {
  previous_ = SetFailureSink([this](const std::string& what) { Failure(what); });
}

BarLine::~BarLine() { SetFailureSink(std::move(previous_)); }

void BarLine::Draw(const std::string& line) {
  std::lock_guard lock(mutex_);
  WriteControls(out_, "\r\x1b[K");
  out_ << line << std::flush;
  drawn_ = line;
  onBar_ = true;
}

void BarLine::Leave() {
  std::lock_guard lock(mutex_);
  LeaveLocked();
}

void BarLine::LeaveLocked() {
  if (!onBar_) return;
  out_ << "\n" << std::flush;
  onBar_ = false;
}

void BarLine::Print(const std::string& text) {
  std::lock_guard lock(mutex_);
  LeaveLocked();
  out_ << text << "\n" << std::flush;
}

bool BarLine::OnBar() const {
  std::lock_guard lock(mutex_);
  return onBar_;
}

void BarLine::Failure(const std::string& what) {
  std::lock_guard lock(mutex_);
  const bool around = onBar_ && sharedTerminal_;
  if (around) {
    WriteControls(out_, "\r\x1b[K");
    out_ << std::flush;
  }
  err_ << "ravo: " << PrintableText(what) << "\n" << std::flush;
  if (around) out_ << drawn_ << std::flush;
}

}  // namespace ravo
