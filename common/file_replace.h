// Files written whole: a reader finds either the old content or the new
// one, never a file cut short by a full disk or a stopped program.
#pragma once

#include <string>

#include "kernel/kernel.h"

// Writes bytes as the whole new content of the host file target: first to
// a temporary file beside it, every write and the close checked, then
// renamed over target (a link in target's place is replaced, not
// followed). False, with target as it was and no temporary file left,
// when any step fails.
bool ReplaceHostFile(const std::string& target, const std::string& bytes);
// The same for a device file.
bool ReplaceFileContents(LPCWSTR devicePath, const std::string& bytes);
