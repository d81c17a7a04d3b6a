#pragma once
// What the terminal program prints goes through a PrintableStream: whatever a line holds of a store
// page, a file or an account's name, none of its control characters reaches the terminal (see
// text/PrintableText.h). The program's own control sequences, the bar's redraw and the QR code's
// colours, take the one way past it, WriteControls, so outside text cannot be let through by
// forgetting to clean it.
//
// Thread contract: like any ostream, one thread at a time.
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace ravo {

class PrintableBuf : public std::streambuf {
 public:
  explicit PrintableBuf(std::streambuf* target) : target_(target) {}
  ~PrintableBuf() override;
  PrintableBuf(const PrintableBuf&) = delete;
  PrintableBuf& operator=(const PrintableBuf&) = delete;

  // The bytes as they are, after what was written before them.
  void WriteControls(std::string_view bytes);

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  void Pass();
  void EndCutCharacter();

  std::streambuf* target_;
  std::string pending_;  // the start of a character whose last bytes are still to come
};

class PrintableStream : public std::ostream {
 public:
  explicit PrintableStream(std::ostream& target) : std::ostream(nullptr), buf_(target.rdbuf()) { rdbuf(&buf_); }
  ~PrintableStream() override { flush(); }

 private:
  PrintableBuf buf_;
};

// The program's own control sequence: past the stream's cleaning when `out` is a PrintableStream,
// as it is otherwise.
void WriteControls(std::ostream& out, std::string_view bytes);

}  // namespace ravo
