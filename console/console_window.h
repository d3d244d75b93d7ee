#pragma once

namespace vortling {

// What the Windows console tells about the window a program runs in.
struct ConsoleWindowFacts {
  bool consoleInput = false;   // standard input is the console
  bool consoleOutput = false;  // standard output is the console
  // The processes attached to the console, this one included; 0 when the
  // program has no console.
  unsigned long processes = 0;
  bool window = false;         // the console has a window
  bool windowVisible = false;  // and the user can see it (asked under Wine only)
  bool wine = false;           // the program runs under Wine
};

// Whether the console's window is the program's own and closes when the
// program ends, as when it is started from Explorer: no other process
// shares the console, and the user sees it and can answer in it. Started
// from Command Prompt, PowerShell or a script, the shell shares the
// console and keeps the window; with input or output redirected, or a
// console without a window, there is nobody to read and answer. Under Wine
// a program started from a Unix terminal is alone in a console whose
// window is hidden: the terminal stays open after it.
bool closesWithProgram(const ConsoleWindowFacts& facts);

}  // namespace vortling
