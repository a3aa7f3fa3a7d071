#pragma once
// JPEG pictures for tests, encoded with libjpeg.

#include <string>

// A solid-colour baseline JPEG with the given JFIF density (unit 0 with
// 1 by 1: an aspect ratio only, read as 72 dpi).
std::string MakeFixtureJpeg(int Width, int Height, unsigned char R, unsigned char G, unsigned char B,
                            int DensityUnit, int XDensity, int YDensity);
