// Menu bar and items; the quit item ends the application.
#include "support/platform/Menu.h"

#include "support/platform/Runtime.h"

namespace fw {

MenuItem::MenuItem(std::string name, std::string text, std::string shortcut, Role role)
    : name_(std::move(name)), text_(std::move(text)), shortcut_(std::move(shortcut)), role_(role) {}

MenuItem* MenuItem::Add(std::unique_ptr<MenuItem> item) {
  items_.push_back(std::move(item));
  return items_.back().get();
}

MenuItem* MenuItem::Child(const std::string& name) const {
  for (auto& i : items_)
    if (i->Name() == name) return i.get();
  return nullptr;
}

void MenuItem::Choose() {
  if (IsSeparator()) return;
  if (role_ == Role::Quit) Quit(0);
  // The Edit items act on the focused text control through the backend's own handling; without
  // a display there is nothing for them to act on.
}

MenuItem* MenuBar::AddMenu(std::unique_ptr<MenuItem> menu) {
  menus_.push_back(std::move(menu));
  return menus_.back().get();
}

MenuItem* MenuBar::Child(const std::string& name) const {
  for (auto& m : menus_)
    if (m->Name() == name) return m.get();
  return nullptr;
}

namespace {
MenuItem* FindIn(const std::vector<std::unique_ptr<MenuItem>>& items, const std::string& name) {
  for (auto& i : items) {
    if (i->Name() == name) return i.get();
    if (MenuItem* found = FindIn(i->Items(), name)) return found;
  }
  return nullptr;
}
}  // namespace

MenuItem* MenuBar::FindItem(const std::string& name) const {
  return FindIn(menus_, name);
}

}  // namespace fw
