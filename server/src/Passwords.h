#pragma once

#include <string>

namespace srv::passwords {

// argon2id through libsodium, in its self-describing text form (salt and cost inside).
std::string hash(const std::string &password);
bool verify(const std::string &storedHash, const std::string &password);
// Spends the time of one verification, so that an unknown user is not told apart by timing.
void verifyDummy(const std::string &password);
// A disabled user keeps the hash behind a '!' (as a locked account does), so that enabling the
// user again restores the password and no hash of it ever verifies meanwhile.
inline bool isDisabled(const std::string &storedHash)
{
    return !storedHash.empty() && storedHash[0] == '!';
}

} // namespace srv::passwords
