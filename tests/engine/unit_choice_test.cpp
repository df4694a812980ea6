// The choice and option dialogs and the selection, run inside the test process with a robot.
#include <gtest/gtest.h>

#include "engine/ConfigParsing.h"
#include "engine/TChoiceDlg.h"
#include "engine/TOptionsDlg.h"
#include "installer/TarvStubWindow.h"
#include "support/platform/Testing.h"

namespace {

using nlohmann::json;

// ------------------------------------------------------------------ the designed dialogs

TEST(ChoiceDialogs, DesignOfBothDialogsAndTheirControlOrder) {
  // Both dialogs are built straight from their design here, with no list applied, so every member
  // keeps its designed place and caption.
  TChoiceDlg choice;
  TOptionsDlg options;
  EXPECT_EQ(choice.Title(), "Pick One Choice");
  EXPECT_EQ(options.Title(), "Select Options");
  // The two dialogs share one frame, so every check in this loop must hold for each of them; the
  // trace names which one failed.
  for (fw::Window* w : {static_cast<fw::Window*>(&choice), static_cast<fw::Window*>(&options)}) {
    SCOPED_TRACE(w->ClassName());
    EXPECT_EQ(w->Width(), 340);
    EXPECT_EQ(w->Height(), 383);
    EXPECT_FALSE(w->Resizeable);
    EXPECT_FALSE(w->HasCloseButton);
    EXPECT_EQ(w->Type, 1);
    // Twelve controls: the ten list members plus the Quit and Continue buttons.
    ASSERT_EQ(w->Controls().size(), 12u);
    const auto* quit = static_cast<fw::PushButton*>(w->Find("QuitBtn"));
    const auto* cont = static_cast<fw::PushButton*>(w->Find("ContinueBtn"));
    ASSERT_TRUE(quit && cont);
    EXPECT_EQ(std::make_tuple(quit->Left(), quit->Top(), quit->Width(), quit->Height(), quit->Caption()),
              std::make_tuple(148, 343, 80, 20, std::string("Quit")));
    EXPECT_EQ(std::make_tuple(cont->Left(), cont->Top(), cont->Width(), cont->Height(), cont->Caption()),
              std::make_tuple(240, 343, 80, 20, std::string("Continue")));
    // Continue is the only default button and neither button is a cancel button, which is why "key
    // Return" presses Continue in the selection cases below.
    EXPECT_TRUE(cont->Default());
    EXPECT_FALSE(quit->Default() || quit->Cancel() || cont->Cancel());
  }
  // Member i sits 32 pixels below member i - 1, starting at 14: i = 0 is at 14, i = 9 at 14 + 288
  // = 302.
  for (int i = 0; i < 10; ++i) {
    const fw::RadioButton* r = choice.ChoiceRadio(i);
    const fw::CheckBox* c = options.OptionCheckBox(i);
    ASSERT_TRUE(r && c);
    for (const fw::Control* m : {static_cast<const fw::Control*>(r), static_cast<const fw::Control*>(c)}) {
      EXPECT_EQ(std::make_tuple(m->Left(), m->Top(), m->Width(), m->Height(), m->Caption(), m->Index()),
                std::make_tuple(20, 14 + 32 * i, 300, 20, std::string("Untitled"), i));
      EXPECT_TRUE(m->Visible());
      EXPECT_EQ(m->HelpTag(), "");
    }
    EXPECT_FALSE(r->Value());
    EXPECT_FALSE(c->Value());
    // Creation (tab) order: radio buttons before the buttons, check boxes after them.
    EXPECT_EQ(choice.Controls()[size_t(i)].get(), r);
    // In the options dialog the two buttons take controls 0 and 1, so check box i is control i +
    // 2.
    EXPECT_EQ(options.Controls()[size_t(i) + 2].get(), c);
  }
  // Indexes outside 0 to 9 give null rather than a member, on either side of the range.
  EXPECT_EQ(choice.ChoiceRadio(10), nullptr);
  EXPECT_EQ(options.OptionCheckBox(-1), nullptr);
  EXPECT_EQ(choice.fBtnName, "");
}

// ------------------------------------------------------------------ list parsing

TEST(ChoiceLists, EntriesAndFields) {
  // Entries are split on "|" and fields on ",", in the order caption, archive, destination, help
  // tag; fields past the fourth are dropped, and missing ones read as empty.
  const auto e = engine::ParseList("Lite,lite.zip,Lite,Small one|Full||NoComma,a,,|x,y,z,tip,ignored,more");
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].caption, "Lite");
  EXPECT_EQ(e[0].archive, "lite.zip");
  EXPECT_EQ(e[0].destination, "Lite");
  EXPECT_EQ(e[0].helpTag, "Small one");
  EXPECT_EQ(e[1].caption, "Full");
  EXPECT_EQ(e[1].archive, "");
  EXPECT_EQ(e[2].caption, "");
  EXPECT_EQ(e[3].caption, "NoComma");
  EXPECT_EQ(e[3].destination, "");
  EXPECT_EQ(e[4].helpTag, "tip");
  // An empty list has no entries, but "|" has two empty ones; spaces around fields are kept as
  // written.
  EXPECT_TRUE(engine::ParseList("").empty());
  EXPECT_EQ(engine::ParseList("|").size(), 2u);
  EXPECT_EQ(engine::ParseList(" a , b ")[0].caption, " a ");
  // Eleven entries and more: the first ten.
  std::string many;
  // Builds "E0|E1|...|E12", thirteen entries, of which only E0 to E9 are kept.
  for (int i = 0; i < 13; ++i) many += (i ? "|E" : "E") + std::to_string(i);
  const auto ten = engine::ParseList(many);
  ASSERT_EQ(ten.size(), 10u);
  EXPECT_EQ(ten[9].caption, "E9");
}

TEST(ChoiceLists, DestinationNamesStayInsideTheInstallation) {
  // Joined to the installation folder with "/", only a ".." level leads out of it: "/etc" is a
  // folder named etc inside it, "a//b" is a/b, "Plugins/" is Plugins.
  const std::pair<const char*, bool> cases[] = {
      {"", true},          {"Plugins", true}, {"Plugins/Extra", true}, {"/etc", true}, {"a//b", true},
      {"Plugins/", true},  {".", true},       {"...", true},           {"..a", true},  {"..", false},
      {"../Other", false}, {"a/../b", false}, {"a/..", false},         {"/..", false}, {"a//../..", false},
  };
  // Each name is checked on its own; the streamed name shows which case failed.
  for (const auto& [name, ok] : cases) EXPECT_EQ(engine::IsInsideName(name), ok) << '"' << name << '"';
}

// ------------------------------------------------------------------ the selection

struct SelectCase {
  // The case name, used both for printing and as the generated test's name.
  const char* name;
  std::string choices, options;
  // Robot lines, one per dialog in the order the dialogs appear.
  std::vector<std::string> robot;
  // What SelectChoiceAndOptions returns: false once Quit was pressed in either dialog.
  bool result;
  // The chosen caption and the ticked captions joined with commas, as the call leaves them.
  std::string choice, picked;
  int choiceButtonsTop, choiceHeight;   // -1: no choice dialog
  int optionButtonsTop, optionsHeight;  // -1: no options dialog
};

// Lets the test framework print a failing case by its name instead of by its bytes.
std::ostream& operator<<(std::ostream& o, const SelectCase& c) {
  return o << c.name;
}

// The dialog as the transcript last described it; null when it never appeared.
json LastWindow(const fw::testing::Session& s, const std::string& cls) {
  // Stays a null json when no window of that class was recorded; a later event overwrites an
  // earlier one, so the last description wins.
  json found;
  for (const auto& e : s.Events("window"))
    if (e.value("class", "") == cls) found = e;
  return found;
}

// A negative index matches a control of that name at any index; the result points into the given
// json and is only usable while it lives.
const json* ControlOf(const json& window, const std::string& name, int index = -1) {
  for (const auto& c : window["controls"])
    if (c.value("name", "") == name && (index < 0 || c.value("index", -1) == index)) return &c;
  return nullptr;
}

class Select : public testing::TestWithParam<SelectCase> {};

TEST_P(Select, AsksAsConfiguredAndAnswersTheCaptions) {
  const SelectCase& c = GetParam();
  TarvStubWindow window;
  window.fInstallChoices = c.choices;
  window.fInstallOptions = c.options;
  fw::testing::Session session(c.robot);
  std::string choice, picked;
  EXPECT_EQ(window.SelectChoiceAndOptions(choice, picked), c.result);
  EXPECT_EQ(choice, c.choice);
  EXPECT_EQ(picked, c.picked);
  // Every robot line must have been used, so no expected dialog was skipped.
  EXPECT_TRUE(session.RemainingRobotLines().empty());

  // Pairs each dialog class with the name of its members and the list that fills them, so one loop
  // checks both dialogs.
  const struct {
    const char* cls;
    const char* member;
    std::string list;
    int top, height;
  } dialogs[] = {{"TChoiceDlg", "ChoiceRadio", c.choices, c.choiceButtonsTop, c.choiceHeight},
                 {"TOptionsDlg", "OptionCheckBox", c.options, c.optionButtonsTop, c.optionsHeight}};
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.cls);
    const json found = LastWindow(session, d.cls);
    // A negative button top means the case expects that dialog never to show.
    if (d.top < 0) {
      EXPECT_TRUE(found.is_null());
      continue;
    }
    ASSERT_FALSE(found.is_null());
    const json* w = &found;
    // The dialog's height and its buttons' top move with the number of entries, while its width
    // and the buttons' left edges stay fixed.
    EXPECT_EQ((*w)["height"], d.height);
    EXPECT_EQ((*w)["width"], 340);
    EXPECT_EQ((*ControlOf(*w, "QuitBtn"))["top"], d.top);
    EXPECT_EQ((*ControlOf(*w, "ContinueBtn"))["top"], d.top);
    EXPECT_EQ((*ControlOf(*w, "QuitBtn"))["left"], 148);
    EXPECT_EQ((*ControlOf(*w, "ContinueBtn"))["left"], 240);
    // The entries the dialog should show are taken from the same parser, so at most ten are
    // compared.
    const auto entries = engine::ParseList(d.list);
    for (int i = 0; i < 10; ++i) {
      const json* m = ControlOf(*w, d.member, i);
      ASSERT_NE(m, nullptr) << i;
      // Members past the last entry stay in the dialog but hidden; shown ones carry the entry's
      // caption as text and its help tag as help.
      const bool used = size_t(i) < entries.size();
      EXPECT_EQ((*m)["visible"], used) << i;
      if (used) {
        EXPECT_EQ((*m)["text"], entries[size_t(i)].caption) << i;
        EXPECT_EQ(m->value("help", ""), entries[size_t(i)].helpTag) << i;
      }
    }
  }
}

// Three full entries, each with an archive, a destination and a help tag.
const std::string kThree =
    "Lite,lite.zip,Lite,The small one|Full,full.zip,Full,Everything|Pro,pro.zip,Pro,For work";
const std::string kTen = "A|B|C|D|E|F|G|H|I|J";
const std::string kNine = "A|B|C|D|E|F|G|H|I";
const std::string kTwelve = "A|B|C|D|E|F|G|H|I|J|K|L";
// Samples has only two fields and Fonts an empty destination, so the options dialog gets empty
// help for Samples and a help tag for Fonts.
const std::string kOpts = "Docs,docs.zip,Docs,Manuals|Samples,s.zip|Fonts,f.zip,,Extra fonts";

// With fewer than ten entries the buttons sit at 14 + 32 * n and the dialog is 40 taller (one
// entry: 46 and 86, three: 110 and 150, nine: 302 and 342); ten or more keep the designed 343 and
// 383. The first radio button is preselected, so Return alone answers "Lite". Quit in the choice
// dialog still reports the selected caption but shows no options dialog, and Quit in the options
// dialog still reports the ticked boxes.
INSTANTIATE_TEST_SUITE_P(
    Table, Select,
    testing::Values(
        SelectCase{"NoLists", "", "", {}, true, "", "", -1, -1, -1, -1},
        SelectCase{
            "FirstIsPreselected", kThree, "", {"TChoiceDlg: key Return"}, true, "Lite", "", 110, 150, -1, -1},
        SelectCase{"PickFull",
                   kThree,
                   "",
                   {"TChoiceDlg: select ChoiceRadio(1), press ContinueBtn"},
                   true,
                   "Full",
                   "",
                   110,
                   150,
                   -1,
                   -1},
        SelectCase{"QuitInChoiceSkipsOptions",
                   kThree,
                   kOpts,
                   {"TChoiceDlg: select ChoiceRadio(2), press QuitBtn"},
                   false,
                   "Pro",
                   "",
                   110,
                   150,
                   -1,
                   -1},
        SelectCase{
            "TenKeepTheDesign", kTen, "", {"TChoiceDlg: press ContinueBtn"}, true, "A", "", 343, 383, -1, -1},
        SelectCase{
            "NineCompact", kNine, "", {"TChoiceDlg: press ContinueBtn"}, true, "A", "", 302, 342, -1, -1},
        SelectCase{
            "OneEntry", "Only", "", {"TChoiceDlg: press ContinueBtn"}, true, "Only", "", 46, 86, -1, -1},
        SelectCase{"EmptyMiddleEntry",
                   "A||C",
                   "",
                   {"TChoiceDlg: select ChoiceRadio(1), press ContinueBtn"},
                   true,
                   "",
                   "",
                   110,
                   150,
                   -1,
                   -1},
        SelectCase{"MoreThanTenOfferTheFirstTen",
                   kTwelve,
                   kTwelve,
                   {"TChoiceDlg: select ChoiceRadio(9), press ContinueBtn",
                    "TOptionsDlg: tick OptionCheckBox(0), tick OptionCheckBox(9), press ContinueBtn"},
                   true,
                   "J",
                   "A,J",
                   343,
                   383,
                   343,
                   383},
        SelectCase{"OptionsFirstAndThird",
                   "",
                   kOpts,
                   {"TOptionsDlg: tick OptionCheckBox(0), tick OptionCheckBox(2), key Return"},
                   true,
                   "",
                   "Docs,Fonts",
                   -1,
                   -1,
                   110,
                   150},
        SelectCase{"OptionsNothingTicked",
                   "",
                   kOpts,
                   {"TOptionsDlg: press ContinueBtn"},
                   true,
                   "",
                   "",
                   -1,
                   -1,
                   110,
                   150},
        SelectCase{"OptionsQuitStillReadsTheBoxes",
                   "",
                   kOpts,
                   {"TOptionsDlg: tick OptionCheckBox(1), press QuitBtn"},
                   false,
                   "",
                   "Samples",
                   -1,
                   -1,
                   110,
                   150},
        SelectCase{"BothDialogs",
                   kThree,
                   kOpts,
                   {"TChoiceDlg: select ChoiceRadio(2), press ContinueBtn",
                    "TOptionsDlg: tick OptionCheckBox(1), untick OptionCheckBox(1), tick OptionCheckBox(2), "
                    "press ContinueBtn"},
                   true,
                   "Pro",
                   "Fonts",
                   110,
                   150,
                   110,
                   150}),
    [](const testing::TestParamInfo<SelectCase>& i) { return std::string(i.param.name); });

// The dialog titles come from the labels, but the buttons keep their designed captions even where
// other labels are set.
TEST(ChoiceSelection, CustomTitlesButNotTheButtonCaptions) {
  TarvStubWindow window;
  window.fInstallChoices = "A|B";
  window.fInstallOptions = "X";
  // Twenty-seven empty labels make indexes 0 to 26 valid before four of them are given text.
  window.fLabels.assign(27, "");
  window.fLabels[23] = "Pick an edition";
  window.fLabels[24] = "Extras";
  window.fLabels[1] = "Leave";
  window.fLabels[4] = "Fine";
  // One robot line per dialog, choice first, since both lists are set.
  fw::testing::Session session({"TChoiceDlg: press ContinueBtn", "TOptionsDlg: press ContinueBtn"});
  std::string choice, options;
  EXPECT_TRUE(window.SelectChoiceAndOptions(choice, options));
  const json choiceDlg = LastWindow(session, "TChoiceDlg");
  const json optionsDlg = LastWindow(session, "TOptionsDlg");
  // Both dialogs must have been shown for their titles and buttons to be checked.
  ASSERT_FALSE(choiceDlg.is_null() || optionsDlg.is_null());
  const json* c = &choiceDlg;
  const json* o = &optionsDlg;
  EXPECT_EQ((*c)["title"], "Pick an edition");
  EXPECT_EQ((*o)["title"], "Extras");
  for (const json* w : {c, o}) {
    EXPECT_EQ((*ControlOf(*w, "QuitBtn"))["text"], "Quit");
    EXPECT_EQ((*ControlOf(*w, "ContinueBtn"))["text"], "Continue");
  }
}

}  // namespace
