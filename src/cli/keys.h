// The key file as the command line uses it: every failure is fatal.
#pragma once

#include <string>

#include "cli/options.h"
#include "identity/key_file.h"

namespace cli {

// The key file named by -key; dies when -key is empty, the file cannot be
// read, or it is not a key file.
identity::keyFile loadKey(const Options& o);

// Replaces the key file named by -key with key (crash-safe); dies on failure.
void saveKey(const Options& o, const identity::keyFile& key);

// The assertion for key; dies when priv_hex is not a key or signing fails.
std::string sign(const identity::keyFile& key);

}  // namespace cli
