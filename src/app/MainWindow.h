#pragma once
#include <QMainWindow>

#include "http/HostRoles.h"

namespace ravo {

inline constexpr char kProductCaption[] = "青禾坊ravo V2.5 青禾坊-";

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(const HostRoles& hosts, QWidget* parent = nullptr);
};

}  // namespace ravo
