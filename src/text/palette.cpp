/*
 * Compares text colours and turns a palette index into red, green and blue: 16 listed colours, a
 * cube of six levels a side, then a ramp of greys.
 */
#include "ostrel/sgr.hpp"

namespace Ostrel {

// Only the fields its kind uses count; the others may differ.
bool TTextColour::operator==(const TTextColour& Other) const {
    if (Kind != Other.Kind) return false;
    if (Kind == ckIndexed) return Index == Other.Index;
    if (Kind == ckRgb) return Red == Other.Red && Green == Other.Green && Blue == Other.Blue;
    return true;
}

TTextColour PaletteRgb(std::uint8_t Index) {
    static const std::uint8_t System[16][3] = {
        {0, 0, 0},     {205, 0, 0},     {0, 205, 0},     {205, 205, 0},  {0, 0, 238}, {205, 0, 205},
        {0, 205, 205}, {229, 229, 229}, {127, 127, 127}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
        {92, 92, 255}, {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    if (Index < 16) return TTextColour::Rgb(System[Index][0], System[Index][1], System[Index][2]);
    if (Index < 232) {
        static const std::uint8_t Levels[6] = {0, 95, 135, 175, 215, 255};
        const int cube = Index - 16;
        // Index 208 gives cube 192, so levels 5, 2 and 0: 255, 135, 0.
        return TTextColour::Rgb(Levels[cube / 36], Levels[cube / 6 % 6], Levels[cube % 6]);
    }
    // Runs from 8 at 232 to 238 at 255, within a byte.
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (Index - 232));
    return TTextColour::Rgb(grey, grey, grey);
}

}  // namespace Ostrel
