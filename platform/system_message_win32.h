// Internal to the Windows forms of the platform layer: the system's text of
// an error in a chosen language, so that a test can ask for a text outside
// ASCII on a system whose own language writes none.
#pragma once

#include <string>

namespace hv {

// The text of a GetLastError code in UTF-8, in the language (a LANGID; 0 for
// the system's choice, as SystemMessage asks), without a closing period or
// line end; "unknown error" when the system has no such text.
std::string SystemMessageIn(int code, unsigned short language);

}  // namespace hv
