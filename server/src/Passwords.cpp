#include "Passwords.h"

#include <sodium.h>

#include <semaphore>
#include <stdexcept>

namespace srv::passwords {
namespace {

// Each verification takes the configured memory; bound how many run at once.
std::counting_semaphore<4> g_slots(4);

struct Slot
{
    Slot() { g_slots.acquire(); }
    ~Slot() { g_slots.release(); }
};

void ensureInit()
{
    static const bool ok = sodium_init() >= 0;
    if (!ok)
        throw std::runtime_error("libsodium no se pudo iniciar");
}

} // namespace

std::string hash(const std::string &password)
{
    ensureInit();
    Slot slot;
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("sin memoria para calcular la clave");
    return out;
}

bool verify(const std::string &storedHash, const std::string &password)
{
    ensureInit();
    if (storedHash.size() >= crypto_pwhash_STRBYTES)
        return false;
    Slot slot;
    return crypto_pwhash_str_verify(storedHash.c_str(), password.data(), password.size()) == 0;
}

void verifyDummy(const std::string &password)
{
    static const std::string dummy = hash("clave-inexistente");
    verify(dummy, password);
}

} // namespace srv::passwords
