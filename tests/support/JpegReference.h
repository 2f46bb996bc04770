// JPEG files decoded with libjpeg (not with the library's own reader), for tests that check
// what the player or the library wrote. Link Zd::JPEG. Include it after the platform headers:
// libjpeg's TRUE and FALSE macros would otherwise replace the platform's constants.
#pragma once

#include <cstdio>
// libjpeg's header needs FILE and size_t declared first.
extern "C" {
#include <jpeglib.h>
}

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

namespace zd_test {

struct JpegFileFacts {
  int width = 0;
  int height = 0;
  bool progressive = false;
  std::vector<unsigned> luminanceTable;  // the first quantisation table, when the file has one
};

namespace jpeg_reference_detail {
struct ErrorJump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};
}  // namespace jpeg_reference_detail

// The decoded rows of an open file; empty when libjpeg reports an error. The file is closed by
// the caller, outside the reach of the error jump.
inline std::vector<std::uint8_t> DecodeJpegWithLibjpeg(FILE* file, JpegFileFacts* facts) {
  std::vector<std::uint8_t> rgb;
  jpeg_decompress_struct info{};
  jpeg_reference_detail::ErrorJump error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = [](j_common_ptr common) {
    std::longjmp(reinterpret_cast<jpeg_reference_detail::ErrorJump*>(common->err)->jump, 1);
  };
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return {};
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  if (info.quant_tbl_ptrs[0] != nullptr) {
    facts->luminanceTable.assign(info.quant_tbl_ptrs[0]->quantval, info.quant_tbl_ptrs[0]->quantval + DCTSIZE2);
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  facts->width = static_cast<int>(info.output_width);
  facts->height = static_cast<int>(info.output_height);
  facts->progressive = info.progressive_mode != 0;
  rgb.resize(static_cast<std::size_t>(facts->width) * static_cast<std::size_t>(facts->height) * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = rgb.data() + static_cast<std::size_t>(info.output_scanline) * static_cast<std::size_t>(facts->width) * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return rgb;
}

// The file as 8-bit R, G, B rows from the top; empty when it cannot be opened or decoded.
inline std::vector<std::uint8_t> ReadJpegWithLibjpeg(const std::string& path, JpegFileFacts* facts) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  std::vector<std::uint8_t> rgb = DecodeJpegWithLibjpeg(file, facts);
  std::fclose(file);
  return rgb;
}

}  // namespace zd_test
