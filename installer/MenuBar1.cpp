/*
 * Builds the installer's menu bar: the constructor adds the File menu, then the Edit menu, and
 * MenuBar1 hands out the one instance made on its first call. The window's accessors find items by
 * the names given here, so renaming an item breaks its lookup.
 */
#include "installer/MenuBar1.h"

#include <memory>

namespace {

std::unique_ptr<fw::MenuItem> Item(const char* name, const char* text, const char* shortcut = "") {
  return std::make_unique<fw::MenuItem>(name, text, shortcut);
}

}  // namespace

MenuBar1Class::MenuBar1Class() {
  Untitled0();
  Untitled1();
}

void MenuBar1Class::Untitled0() {
  AddMenu(Item("FileMenu", "&File"));
  Child("FileMenu")->Add(std::make_unique<fw::QuitMenuItem>("FileQuit", "&Quit", "Cmd+Q"));
}

void MenuBar1Class::Untitled1() {
  AddMenu(Item("EditMenu", "&Edit"));
  struct Entry {
    const char *name, *text, *shortcut;
  };
  static const Entry kEdit[] = {
      {"EditUndo", "&Undo", "Cmd+Z"},   {"UntitledMenu1", "-", ""},  {"EditCut", "Cu&t", "Cmd+X"},
      {"EditCopy", "&Copy", "Cmd+C"},   {"EditPaste", "&Paste", "Cmd+V"}, {"EditClear", "&Delete", ""},
      {"UntitledMenu0", "-", ""},       {"EditSelectAll", "Select &All", "Cmd+A"},
  };
  // Child("EditMenu") finds the menu added just above, and items are appended in table order.
  for (const Entry& e : kEdit) Child("EditMenu")->Add(Item(e.name, e.text, e.shortcut));
}

MenuBar1Class* MenuBar1() {
  static MenuBar1Class* bar = new MenuBar1Class;  // lives until the process ends
  return bar;
}
