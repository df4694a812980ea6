// Installation steps whose behaviour is still to come. Each stands in as a harmless no-op so that
// the installer links and runs; the engine replaces them one by one.
#include "installer/TarvStubWindow.h"

bool TarvStubWindow::RelocateInstaller(const std::string&) { return false; }
bool TarvStubWindow::CombineSplitSetup(const std::string&, const std::string&) { return false; }
void TarvStubWindow::EjectCD() {}
bool TarvStubWindow::SourceFolderIsCD(const std::string&) { return false; }
