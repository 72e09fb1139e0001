// JPEG images through libjpeg. The library reports errors by calling back;
// the callback jumps back here with the message. Warnings (a file that ends
// early, corrupt data the library would paper over) count as errors too, so
// a damaged file fails instead of decoding to grey.
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>

#include <jpeglib.h>

#include "platform/d3dx9/image_decode.h"

namespace platform::d3dx9 {
namespace {

// Everything the decoder changes after setjmp lives here, off the stack of
// the function that calls setjmp, so its values survive the jump back.
struct JpegState {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    bool created = false;
    Image image;
    std::vector<unsigned char> row;
    std::string failure;
    bool done = false;
    bool outOfMemory = false;
};

[[noreturn]] void onError(j_common_ptr info) {
    JpegState* state = static_cast<JpegState*>(info->client_data);
    (*info->err->format_message)(info, state->message);
    std::longjmp(state->jump, 1);
}

void onMessage(j_common_ptr info, int level) {
    if (level < 0) onError(info);  // a warning: the data is damaged
}

// The decoding steps between setjmp and the jump target: nothing with a
// destructor stays alive on this stack across a library call, only in `state`.
void decodeInto(JpegState& state, std::span<const std::byte> bytes) {
    jpeg_create_decompress(&state.info);
    state.created = true;
    jpeg_mem_src(&state.info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&state.info, TRUE);
    state.failure = checkImageSize(state.info.image_width, state.info.image_height);
    if (!state.failure.empty()) return;
    // Even a flat image costs some bits per 8 x 8 block; a header claiming
    // far more pixels than the data could hold is refused before allocating.
    if (std::uint64_t(state.info.image_width) * state.info.image_height > std::uint64_t(bytes.size()) * 4096) {
        state.failure = "the image is too large for its " + std::to_string(bytes.size()) + " bytes";
        return;
    }
    state.info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&state.info);
    if (state.info.output_components != 3) {
        state.failure = "unexpected number of colour components";
        return;
    }
    const std::size_t width = state.info.output_width;
    state.image.width = state.info.output_width;
    state.image.height = state.info.output_height;
    state.image.rgba.resize(width * state.info.output_height * 4);
    state.row.resize(width * 3);
    while (state.info.output_scanline < state.info.output_height) {
        const std::size_t y = state.info.output_scanline;
        JSAMPROW rows[1] = {state.row.data()};
        if (jpeg_read_scanlines(&state.info, rows, 1) != 1) {
            state.failure = "the image data ends early";
            return;
        }
        std::uint8_t* out = state.image.rgba.data() + y * width * 4;
        for (std::size_t x = 0; x < width; ++x) {
            out[x * 4 + 0] = state.row[x * 3 + 0];
            out[x * 4 + 1] = state.row[x * 3 + 1];
            out[x * 4 + 2] = state.row[x * 3 + 2];
            out[x * 4 + 3] = 255;
        }
    }
    jpeg_finish_decompress(&state.info);
    state.done = true;
}

}  // namespace

ImageResult decodeJpeg(std::span<const std::byte> bytes, std::string_view name) {
    auto state = std::make_unique<JpegState>();
    state->info.err = jpeg_std_error(&state->errors);
    state->errors.error_exit = onError;
    state->errors.emit_message = onMessage;
    state->info.client_data = state.get();
    if (setjmp(state->jump) == 0) {
        try {
            decodeInto(*state, bytes);
        } catch (const std::bad_alloc&) {
            state->outOfMemory = true;
        }
    } else {
        state->failure = state->message;
    }
    if (state->created) jpeg_destroy_decompress(&state->info);
    if (state->outOfMemory) throw std::bad_alloc();
    if (!state->done)
        return imageError(name, "JPEG: " + (state->failure.empty() ? std::string("unreadable") : state->failure));
    ImageResult result;
    result.status = ImageStatus::Ok;
    result.image = std::move(state->image);
    return result;
}

}  // namespace platform::d3dx9
