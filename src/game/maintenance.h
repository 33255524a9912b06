// The sysop's maintenance commands, run from a shell in the door's directory while nodes may be
// playing: list the players file, remove one player, start the month afresh, print the hall of
// fame bulletin. Each takes the lock a game takes for the file it reads or changes, reads the
// file whole, and changes nothing in a file it could not read whole. Removing a player and a new
// month also hold the callers' names they change, and are refused (exit code 75) while a caller
// whose record they would change is playing.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zando {

// When the arguments (after the program name) ask for a maintenance command, runs it, writes
// its report to standard output (a refusal to standard error) and returns the exit code;
// nothing otherwise. Needs the game directory, the settings and the clock in place.
std::optional<int> run_maintenance(const std::vector<std::string>& args);

}  // namespace zando
