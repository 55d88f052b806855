#pragma once

#include <cstdio>

class Updater;

// Headless mode: the update's status lines and its overall download progress,
// in steps of ten percent, go to `out` (standard error), each as one line.
void echoUpdateTo(Updater& updater, std::FILE* out);
