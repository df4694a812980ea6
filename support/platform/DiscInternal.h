// The stand-in drive of the framework layer, which tests set with TARVSTUB_DRIVE.
// Nothing outside support/platform/ (and its tests) includes this.
#pragma once

#include <string>

namespace fw::internal {

// The folder that stands in for a drive (TARVSTUB_DRIVE); empty when none is set.
std::string StandInDrive();
// Puts the disc held in a folder into the stand-in drive, as a person does: a disc still in the
// drive comes out first. Answers false, with the reason, when there is no stand-in drive or the
// folder cannot be moved in.
bool InsertStandInDisc(const std::string& discFolder, std::string& why);

}  // namespace fw::internal
