#pragma once
// Where the built deliverables and the source tree are, as CTest passes them in.

#include <string>

std::string BinDir();
std::string SourceDir();
