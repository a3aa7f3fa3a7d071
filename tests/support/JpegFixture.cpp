#include "tests/support/JpegFixture.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

std::string MakeFixtureJpeg(int Width, int Height, unsigned char R, unsigned char G, unsigned char B,
                            int DensityUnit, int XDensity, int YDensity) {
    jpeg_compress_struct Info;
    jpeg_error_mgr Err;
    Info.err = jpeg_std_error(&Err);
    jpeg_create_compress(&Info);
    unsigned char* Buffer = nullptr;
    unsigned long Size = 0;
    jpeg_mem_dest(&Info, &Buffer, &Size);
    Info.image_width = static_cast<JDIMENSION>(Width);
    Info.image_height = static_cast<JDIMENSION>(Height);
    Info.input_components = 3;
    Info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&Info);
    jpeg_set_quality(&Info, 95, TRUE);
    Info.write_JFIF_header = TRUE;
    Info.density_unit = static_cast<UINT8>(DensityUnit);
    Info.X_density = static_cast<UINT16>(XDensity);
    Info.Y_density = static_cast<UINT16>(YDensity);
    jpeg_start_compress(&Info, TRUE);
    std::vector<unsigned char> Row(static_cast<size_t>(Width) * 3);
    for (int X = 0; X < Width; ++X) {
        Row[3 * X] = R;
        Row[3 * X + 1] = G;
        Row[3 * X + 2] = B;
    }
    while (Info.next_scanline < Info.image_height) {
        JSAMPROW Line = Row.data();
        jpeg_write_scanlines(&Info, &Line, 1);
    }
    jpeg_finish_compress(&Info);
    jpeg_destroy_compress(&Info);
    std::string Out(reinterpret_cast<char*>(Buffer), Size);
    std::free(Buffer);
    return Out;
}
