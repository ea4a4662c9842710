#pragma once
// The information texts of the assistants, supplied with the content: the
// decision assistant's texts 1 to 7 (the ordinance and its guidance) and the
// accident notice's explanations. They come from the content's text file
// (demo/data/assistant_texts.json), built into the program; text 0 of the
// decision assistant is the program's own.
//
// Texts are CP1252, lines joined with CR LF.
#include <string>

namespace app {

// The decision assistant's text n (0 to 7); empty for other n.
std::string DecisionInfoText(int n);
// The lines of the accident notice's information window.
std::string AccidentNoticeInfoText();

}  // namespace app
