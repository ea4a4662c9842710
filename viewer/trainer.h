#pragma once
// The job-application trainer edition: its links ("$jiv_...": documents
// written from RTF templates and opened in the user's word processor, the
// start, the personal data, scrolling) and its script commands.
#include <string_view>

namespace viewer {

void Trainer_Link(std::string_view link);
void Trainer_Befehl(std::string_view command, std::string_view argument);

}  // namespace viewer
