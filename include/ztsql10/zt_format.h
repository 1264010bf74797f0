/* ztsql10: formatting values through masks, reading values back, display widths. */
#ifndef ZTSQL10_ZT_FORMAT_H
#define ZTSQL10_ZT_FORMAT_H

#include "ztsql10/zt_convert.h"

ZT_BEGIN_C

/* A text measurer stands in for a device context: the host fills it with its own extent
 * function (font metrics of its window), or takes the fixed-pitch one of bcvFixedPitchDC. */
typedef struct ZtTextMeasurer {
  void* context; /* the host's; passed back to textExtent */
  /* Extent of `length` bytes of `text`: `*first` the advance, `*second` the height. */
  void (*textExtent)(void* context, const char* text, int32_t length, int32_t* first,
                     int32_t* second);
} ZtTextMeasurer;
typedef ZtTextMeasurer* ZtHdc;

/* Writes `value` (stored form of the mask's type, `valueLen` bytes; -1 null, -3 partial) as
 * text through `mask` into `out` with a NUL, and its length into `*outLen`. `out` must hold the
 * width bcvsize reports for the mask plus the NUL. Returns 0, -1 for null (`out` empty,
 * `*outLen` -1) or the number of the message it posted. */
ZT_EXPORT int16_t bcvtochr(unsigned char* out, int32_t* outLen, const unsigned char* value,
                           int32_t valueLen, mask_info* mask);

/* The same with the size of `out` in bytes: text that would not fit with its NUL fails with
 * message 4538, and nothing is written past `outSize` bytes. */
ZT_EXPORT int16_t bcvtochrn(unsigned char* out, int32_t outSize, int32_t* outLen,
                            const unsigned char* value, int32_t valueLen, mask_info* mask);

/* Reads `textLen` bytes of `text` (-1 null, -3 partial) into a value of the mask's type in
 * `out`, which holds bcvmaxlen(type, attr, 0) bytes (the 26 timestamp characters for the date
 * types, no NUL); `*outLen` gets that length. Returns 0, -1 for a null result, or the number of the
 * message it posted (22400 is only a warning: the value is stored and 0 returned). */
ZT_EXPORT int16_t bcvchrto(unsigned char* out, int32_t* outLen, const unsigned char* text,
                           int32_t textLen, mask_info* mask);

/* The widest text the mask can give: `*chars` characters and, when `dc` is not null, the
 * largest extents measured on it (else 0). Returns 0. */
ZT_EXPORT int16_t bcvsize(ZtHdc dc, const mask_info* mask, uint16_t* chars, uint16_t* extentA,
                          uint16_t* extentB);

/* The shipped fixed-pitch measurer, as for a terminal: every character (a multi-byte character
 * counts once) one cell wide and one line high. Static; never freed. */
ZT_EXPORT ZtHdc bcvFixedPitchDC(void);

ZT_END_C

#endif
