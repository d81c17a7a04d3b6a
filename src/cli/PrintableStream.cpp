#include "cli/PrintableStream.h"

#include "text/PrintableText.h"

namespace ravo {

PrintableBuf::~PrintableBuf() {
  EndCutCharacter();
  target_->pubsync();
}

void PrintableBuf::WriteControls(std::string_view bytes) {
  EndCutCharacter();
  target_->sputn(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

PrintableBuf::int_type PrintableBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  pending_ += traits_type::to_char_type(c);
  Pass();
  return c;
}

std::streamsize PrintableBuf::xsputn(const char* s, std::streamsize n) {
  pending_.append(s, static_cast<size_t>(n));
  Pass();
  return n;
}

int PrintableBuf::sync() { return target_->pubsync(); }

void PrintableBuf::Pass() {
  const size_t whole = WholeCharactersLength(pending_);
  const std::string text = PrintableText(std::string_view(pending_).substr(0, whole), LineFeeds::Keep);
  target_->sputn(text.data(), static_cast<std::streamsize>(text.size()));
  pending_.erase(0, whole);
}

// A character that will not be finished now is one that was cut.
void PrintableBuf::EndCutCharacter() {
  if (pending_.empty()) return;
  const std::string text = PrintableText(pending_);
  target_->sputn(text.data(), static_cast<std::streamsize>(text.size()));
  pending_.clear();
}

void WriteControls(std::ostream& out, std::string_view bytes) {
  if (auto* printable = dynamic_cast<PrintableBuf*>(out.rdbuf())) {
    printable->WriteControls(bytes);
  } else {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace ravo
