// The channel through which the headless message boxes and the error form
// reach a person: the terminal when there is one. Output goes to standard
// error, answers come from standard input; a run whose input is not a
// terminal is never asked anything.
#pragma once

#include <optional>

#include "platform/rtl/types.h"

// Replaces the descriptors (not owned) the prompt uses; -1, -1 restores
// standard input and standard error. Tests pass a pipe or a pseudo-terminal.
void SetPromptDescriptors(int input_fd, int output_fd);
// The input is a terminal, so a prompt can wait for an answer.
bool PromptIsInteractive();
// Writes the text (UTF-8) to the prompt's output.
void PromptWrite(WideStringView text);
// One line of input without its line end; nothing at end of input.
std::optional<WideString> PromptReadLine();
