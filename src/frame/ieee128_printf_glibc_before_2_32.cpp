// SPDX-License-Identifier: Apache-2.0
// zig builds its C++ runtime for little-endian POWER with an IEEE 128-bit
// long double, so libc++abi's messages call glibc's printf functions for
// that format, __fprintfieee128 and its kin. glibc has those from 2.32 on
// only; a library built for an older glibc links these instead, which hand
// the call to the plain functions. Only a long double argument (%L) reads
// differently there, and libc++abi prints one only when it demangles a long
// double literal into a message. No header is included, since glibc's
// stdio.h would name these very functions for the plain ones.
extern "C" {
struct _IO_FILE;
int pnx_glibc_vfprintf(_IO_FILE* stream, const char* format, __builtin_va_list args) __asm__("vfprintf");
int pnx_glibc_vsnprintf(char* out, __SIZE_TYPE__ size, const char* format, __builtin_va_list args)
    __asm__("vsnprintf");

int __vfprintfieee128(_IO_FILE* stream, const char* format, __builtin_va_list args);
int __fprintfieee128(_IO_FILE* stream, const char* format, ...);
int __snprintfieee128(char* out, __SIZE_TYPE__ size, const char* format, ...);

int __vfprintfieee128(_IO_FILE* stream, const char* format, __builtin_va_list args) {
    return pnx_glibc_vfprintf(stream, format, args);
}

int __fprintfieee128(_IO_FILE* stream, const char* format, ...) {
    __builtin_va_list args;
    __builtin_va_start(args, format);
    int written = pnx_glibc_vfprintf(stream, format, args);
    __builtin_va_end(args);
    return written;
}

int __snprintfieee128(char* out, __SIZE_TYPE__ size, const char* format, ...) {
    __builtin_va_list args;
    __builtin_va_start(args, format);
    int written = pnx_glibc_vsnprintf(out, size, format, args);
    __builtin_va_end(args);
    return written;
}
}
