#pragma once
// The QR pictures a terminal cannot draw, shown in the desktop's image viewer. The viewer is started
// and left alone: waiting for it would hold up the login's polls and its Ctrl+C for as long as the
// viewer (or the opener in front of it) runs. It gets stdin, stdout and stderr and no other
// descriptor of the program (the store's connections, the keyring's bus). The pictures stay until
// the viewer object goes, at the end of the login, since a viewer may open its file only after it
// has started.
//
// Thread contract: one thread at a time.
#include <string>
#include <sys/types.h>
#include <vector>

namespace ravo {

class PictureViewer {
 public:
  // `program` is looked up on PATH and given the picture's path as its one argument; the pictures
  // are written in `directory`.
  PictureViewer(std::string program, std::string directory);
  ~PictureViewer();
  PictureViewer(const PictureViewer&) = delete;
  PictureViewer& operator=(const PictureViewer&) = delete;

  // Writes the PNG to a file only this user can read and starts the viewer on it. False when either
  // failed (the file, if any, then goes at once). Viewers that have ended meanwhile are reaped.
  bool Show(const std::string& png);
  // Deletes every picture written so far and reaps the viewers that have ended, without waiting for
  // the others.
  void Clear();

 private:
  void Reap();

  std::string program_;
  std::string directory_;
  std::vector<std::string> files_;
  std::vector<pid_t> viewers_;
};

}  // namespace ravo
