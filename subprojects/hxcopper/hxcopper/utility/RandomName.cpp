/*
 * Draws characters from the 62 ASCII letters and digits, with one generator per thread, so calls
 * need no lock.
 */
#include <hxcopper/utility/RandomName.h>

#include <random>

namespace Helvix {
namespace Utility {

std::string RandomLetters(std::size_t count)
{
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    // The array ends in a NUL (63 bytes), so 61 is the last index.
    std::uniform_int_distribution<std::size_t> pick{0, sizeof(letters) - 2};
    std::string text(count, ' ');
    for (char& c : text)
        c = letters[pick(generator)];
    return text;
}

}  // namespace Utility
}  // namespace Helvix
