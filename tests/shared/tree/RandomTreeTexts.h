/*
 * Produces repeatable fuzz texts for the tree readers. Each Next call draws its length and every
 * piece from one Mersenne Twister, seeded once at construction, so a seed repeats its sequence of
 * texts.
 */
#pragma once

#include <iterator>
#include <random>
#include <string>

// Random texts from a fixed seed: bytes weighted toward the syntax and the
// tree's own names.
class RandomTexts {
public:
    explicit RandomTexts(unsigned seed) : random(seed) {}

    std::string Next()
    {
        static const char* const pieces[] = {"(",   ")",    " ",    "KV4410", "Data", "CO2D", "H2OD",
                                             "Foo", "1.5",  "?",    "\r",     "\n",   "\t",   "\x06",
                                             "\0",  "\xff", "\x80", "(KV4410", "(Data", ")))"};
        std::uniform_int_distribution<int> length(0, 60);
        std::uniform_int_distribution<size_t> piece(0, std::size(pieces) - 1);
        std::uniform_int_distribution<int> byte(0, 255);
        std::string text;
        for (int n = length(random); n > 0; --n) {
            // About one step in eight (a draw below 32 out of 0..255) appends a second draw as one
            // raw byte of any value; every other step appends a whole piece.
            if (byte(random) < 32)
                text.push_back(static_cast<char>(byte(random)));
            else {
                const char* p = pieces[piece(random)];
                // The "\0" piece is an empty C string by its length, so it appends exactly one NUL
                // byte instead of nothing.
                text.append(p, *p ? std::char_traits<char>::length(p) : 1);
            }
        }
        return text;
    }

private:
    std::mt19937 random;
};
