/* ztsql10: international settings, format masks, formatting and conversions (bcv family). */
#ifndef ZTSQL10_ZT_CONVERT_H
#define ZTSQL10_ZT_CONVERT_H

#include "ztsql10/zt_base.h"

ZT_BEGIN_C

/* The process-wide international settings. Filled when the library loads (bcvinit) and read
 * by every conversion without a lock; re-read only while no conversion runs. Text pointers
 * point into textPool (catalogue lists) or addedEraPool (eras added at run time). */
typedef struct intl_settings {
  char currencySymbol[8];
  char decimalChar;
  char thousandChar;
  char exponentChar;
  char amText[8]; /* lower case */
  char pmText[8]; /* lower case */
  char* monthNames[12];
  char* monthNamesAlt[12];
  char monthAbbrevs[61];
  char monthAbbrevsAlt[61];
  char* dayNames[7]; /* Sunday first */
  char* dayNamesAlt[7];
  char dayAbbrevs[36];
  char dayAbbrevsAlt[36];
  char listSeparator;
  int16_t monthAbbrevLen;
  int16_t dayAbbrevLen;
  uint16_t eraCount;
  char* eraNames[10];      /* oldest first */
  char* eraStartDates[10]; /* "yyyy-mm-dd" */
  char eraFirstYearText[5];
  char eraFirstYearTextAlt[7];
  char timeFormat; /* 0: 12-hour clock */
  char numberDigits;
  char currencyDigits;
  char shortDateCode[64]; /* compiled codes; empty when the picture did not compile */
  char shortDateTimeCode[64];
  char longDateCode[64];
  char longDateTimeCode[64];
  char timeCode[64];
  char numberMask[64];    /* mask text of GF */
  char currencyMasks[64]; /* positive mask, NUL, negative mask, NUL */
  char dateLetters[8];    /* local letters for y m d h i s */
  char textPool[1024];
  char addedEraPool[1024];
} intl_settings;

/* Section flags of a compiled mask (mask_info.kinds). */
#define MSK_THOUSANDS 0x0001u
#define MSK_US 0x0002u
#define MSK_NUMBER 0x0004u
#define MSK_JOINED 0x0008u
#define MSK_JNUMBER 0x0010u
#define MSK_GENERAL 0x0020u
#define MSK_EXPONENT 0x0040u
#define MSK_AMPM 0x0080u
#define MSK_CURRENCY 0x0100u
#define MSK_MONTH 0x0200u
#define MSK_DAY 0x0400u
#define MSK_YEAR 0x0800u
#define MSK_HOUR 0x1000u
#define MSK_MINUTE 0x2000u
#define MSK_SECOND 0x4000u
#define MSK_TIME 0x8000u
/* any of these makes a date section */
#define MSK_DATE_BITS 0xFE00u

/* A compiled format mask; the caller allocates it and owns it. */
typedef struct mask_info {
  uint16_t kinds[4];
  uint16_t type;
  int32_t attr;
  int16_t intDigits[4];
  int16_t fracDigits[4]; /* one minus the digits after the point */
  int16_t scale[4];
  char code[160]; /* four section codes, each ended by a NUL */
  char source[80];
} mask_info;

ZT_EXPORT int16_t bcvinit(void);
ZT_EXPORT int16_t bcvpfile(void);
ZT_EXPORT uint16_t bcvGetNumEmp(void);
/* index 1 is the oldest era; returns 1 for an index outside 1..eraCount. The buffers need
 * room for the era's texts. */
ZT_EXPORT int16_t bcvGetEmperor(uint16_t index, unsigned char* name, unsigned char* startDate);
/* Adds era `index`, which must be eraCount + 1 (at most 10), with a start date written
 * "yyyy-mm-dd"; the texts go into the pool at *poolUsed (start the counter at 0 and pass the
 * same one each time). Returns 0, or 1 and changes nothing. */
ZT_EXPORT int16_t bcvAddEmperor(uint16_t index, unsigned char* name, unsigned char* startDate,
                                uint16_t* poolUsed);
ZT_EXPORT int16_t bcvGetListSep(unsigned char* out);

ZT_EXPORT int16_t bcvmskcp(mask_info* mask, const unsigned char* text, uint16_t type, int32_t attr);
ZT_EXPORT int16_t bcvmskuncp(mask_info* mask, unsigned char* text);
ZT_EXPORT int32_t bcvmaxlen(int16_t type, int32_t attr, uint16_t withNul);

/* Writes the 26 characters of the timestamp text, without a NUL. */
ZT_EXPORT int16_t bcvtodat(unsigned char* out, const unsigned char* value, int32_t len,
                           uint16_t type, int32_t attr, uint32_t timeOnly);
ZT_EXPORT int16_t bcvtodec(unsigned char* out, int32_t outAttr, const unsigned char* value,
                           int32_t len, uint16_t type, int32_t attr);
ZT_EXPORT int16_t bcvtof64(double* out, const unsigned char* value, int32_t len, uint16_t type,
                           int32_t attr);
ZT_EXPORT int16_t bcvtof32(float* out, const unsigned char* value, int32_t len, uint16_t type,
                           int32_t attr);
ZT_EXPORT int16_t bcvtos32(int32_t* out, const unsigned char* value, int32_t len, uint16_t type,
                           int32_t attr);
ZT_EXPORT int16_t bcvtos16(int16_t* out, const unsigned char* value, int32_t len, uint16_t type,
                           int32_t attr);
ZT_EXPORT int16_t bcvValidateDecimal(const unsigned char* value, uint16_t bytes);
ZT_EXPORT uint16_t bcvHexify(unsigned char* out, const unsigned char* value, uint16_t count);
ZT_EXPORT uint16_t bcvDehexify(unsigned char* out, const unsigned char* text, uint16_t len);
/* `out` needs 80 bytes: a translation longer than a mask may be (79 characters) fails with
 * 3501. A mask holding "[US]" is copied unchanged. */
ZT_EXPORT int16_t bcvUSToLocal(unsigned char* out, unsigned char* mask, uint16_t type,
                               int32_t attr);
ZT_EXPORT int16_t bcvLocalToUS(unsigned char* out, unsigned char* mask, uint16_t type,
                               int32_t attr);

ZT_END_C

#endif
