// The installer's only menu bar: File (Quit) and a standard Edit menu. Quit and the editing commands
// act through the framework's standard handling; the installer attaches no handlers of its own.
#pragma once

#include "support/platform/Menu.h"

class MenuBar1Class : public fw::MenuBar {
 public:
  MenuBar1Class();
  void Untitled0();  // the File menu
  void Untitled1();  // the Edit menu
};

// The single instance, made on first use.
MenuBar1Class* MenuBar1();
