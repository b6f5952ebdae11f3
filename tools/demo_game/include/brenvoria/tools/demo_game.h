// The bundled demo game: a short game written with the fixture writers into one data archive
// ("data.dat": the project file, the scripts, two backgrounds, two button images, a bitmap font
// holding every glyph of the demo's text, and the sounds), plus the input file that brv-host
// plays it with. Booting it shows a background and a message window, two lines that each wait
// for a click, a choice of two buttons, a fade to the second background, music and a sound
// effect, a script save, a line, a script load of that save (once), and the end.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace brv::tools {

// The archive and input file names inside the directory write_demo_game fills.
inline constexpr const char* kDemoArchiveName = "data.dat";
inline constexpr const char* kDemoInputName = "input.txt";

// The lines the demo shows, in script order (the first choice taken; the line after the
// script's save shows twice: once more after its load).
[[nodiscard]] std::vector<std::string> demo_shown_lines();

// brv-host's timed actions for the demo ("SECONDS keys TEXT", "SECONDS command ID VALUE"):
// the lines are confirmed, the first choice is picked, and the host saves and loads slot 2.
[[nodiscard]] std::string demo_input_text();

// Writes the game and the input file into dir (created when missing). Throws
// std::runtime_error when a file cannot be written.
void write_demo_game(const std::filesystem::path& dir);

}  // namespace brv::tools
