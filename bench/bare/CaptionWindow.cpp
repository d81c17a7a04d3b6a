// A second yardstick: the bare window plus the two things no program of ours can do without. It
// shows one Chinese caption in the program's font (fonts are read and the CJK face is loaded), and,
// given a URL, fetches it once over libcurl on a worker after the window is up (the TLS stack is
// loaded and set up), as the program's start-up fetches do. It measures what is left of the
// program's start-up and memory once those two are paid for.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <curl/curl.h>
#include <dlfcn.h>
#include <string>
#include <thread>

namespace {

// libcurl is opened after the window is shown, as in the program, so that the yardstick's start-up
// does not carry it.
void FetchOnce(const std::string& url) {
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!library) return;
  auto easyInit = reinterpret_cast<CURL* (*)()>(dlsym(library, "curl_easy_init"));
  auto easySetopt = reinterpret_cast<CURLcode (*)(CURL*, CURLoption, ...)>(dlsym(library, "curl_easy_setopt"));
  auto easyPerform = reinterpret_cast<CURLcode (*)(CURL*)>(dlsym(library, "curl_easy_perform"));
  if (!easyInit || !easySetopt || !easyPerform) return;
  CURL* handle = easyInit();
  easySetopt(handle, CURLOPT_URL, url.c_str());
  easySetopt(handle, CURLOPT_TIMEOUT_MS, 5000L);
  easyPerform(handle);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QFont font = app.font();
  font.setFamilies({QStringLiteral("Noto Sans CJK SC"), font.family()});
  font.setPointSize(9);
  app.setFont(font);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare"));
  window.move(50, 50);
  window.setFixedSize(703, 577);
  QLabel caption(QStringLiteral("京东关注领京豆"), &window);
  caption.move(8, 4);
  window.show();
  if (argc > 1) std::thread(FetchOnce, std::string(argv[1])).detach();
  return app.exec();
}
