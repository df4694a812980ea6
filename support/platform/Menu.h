// Menu bar and menu items. The quit item and the Edit items act through the framework's standard
// handling: quit ends the application, the Edit items act on the focused text control.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace fw {

class MenuItem {
 public:
  enum class Role { Plain, Quit };
  MenuItem(std::string name, std::string text, std::string shortcut = "", Role role = Role::Plain);
  virtual ~MenuItem() = default;

  const std::string& Name() const { return name_; }
  const std::string& Text() const { return text_; }          // "&" marks the access key; "-" is a separator
  const std::string& Shortcut() const { return shortcut_; }  // "Cmd+Q"
  Role ItemRole() const { return role_; }
  bool IsSeparator() const { return text_ == "-"; }
  bool AutoEnabled = true;
  bool Visible = true;

  MenuItem* Add(std::unique_ptr<MenuItem> item);
  MenuItem* Child(const std::string& name) const;
  const std::vector<std::unique_ptr<MenuItem>>& Items() const { return items_; }

  // Runs the item's standard action (the user chose it).
  void Choose();

 private:
  std::string name_, text_, shortcut_;
  Role role_;
  std::vector<std::unique_ptr<MenuItem>> items_;
};

class QuitMenuItem : public MenuItem {
 public:
  QuitMenuItem(std::string name, std::string text, std::string shortcut)
      : MenuItem(std::move(name), std::move(text), std::move(shortcut), Role::Quit) {}
};

class MenuBar {
 public:
  virtual ~MenuBar() = default;
  MenuItem* AddMenu(std::unique_ptr<MenuItem> menu);
  MenuItem* Child(const std::string& name) const;
  const std::vector<std::unique_ptr<MenuItem>>& Menus() const { return menus_; }
  // Any item of any menu, by name.
  MenuItem* FindItem(const std::string& name) const;

 private:
  std::vector<std::unique_ptr<MenuItem>> menus_;
};

}  // namespace fw
