// Permission checks must run as an ordinary user: root may read and write
// every file, whatever its mode says.
#pragma once
#include <filesystem>
#include <functional>
#include <vector>

// Runs check and returns its result. As root, it runs in a forked child that
// first hands dir and everything in it to the user nobody (65534) and then
// becomes that user; paths in keepOwner keep their owner. check must report
// through its result only (the child's gtest failures do not reach the parent).
bool asOrdinaryUser(const std::filesystem::path& dir, const std::function<bool()>& check,
                    const std::vector<std::filesystem::path>& keepOwner = {});
