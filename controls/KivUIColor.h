#pragma once
// Colour routines of the image push-button: recolouring a PNG image towards a colour's hue
// and saturation while each pixel keeps its lightness, through two HSL conversions of the
// program's own (HSLToRGB is a simpler model, not the inverse of RGBToHSL).

#include "platform/ui/Graphics.h"
#include "platform/ui/PngImage.h"

// Hue in degrees, saturation and lightness in percent.
void RGBToHSL(int R, int G, int B, double& H, double& S, double& L);
// Out-of-range input (or NaN) gives black; every step rounds half to even before the next.
void HSLToRGB(int& R, int& G, int& B, double H, double S, double L);
// Gives every pixel the hue and saturation of AColor, keeping its lightness and alpha. A grey
// or palette image becomes true colour first; a system colour is taken as its RGB value.
void RecolorPngImage(TPngImage& Image, TColor AColor);
