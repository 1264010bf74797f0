// The one walk over compiled mask code, shared by the formatter (a writing sink, which emits a
// value's text) and bcvsize (a measuring sink, which adds up the widest text each element can
// give). The walk decides what the elements are and how long; the sink decides what each one
// becomes, so that a new element or a fix to an element's length lands in both at once.
#ifndef ZTSQL_CONVERT_MASK_WALK_H
#define ZTSQL_CONVERT_MASK_WALK_H

#include <cstddef>
#include <cstdint>

#include "convert/format.h"

namespace detail {

// The characters of a quoted text element `e` of length `n`, a doubled quote as one.
template <class Sink>
void putQuoted(Sink& sink, const char* e, size_t n) {
  for (size_t j = 1; j + 1 < n; ++j) {
    sink.put(e[j]);
    if (e[j] == e[0]) ++j;
  }
}

// A "," of a number code: the thousands separator once a digit is out, else the fill
// character or the blank a "?" left.
template <class Sink>
void putComma(Sink& sink, bool digitWritten, char fill, bool spaceWritten, char thousand) {
  if (digitWritten) {
    sink.put(thousand);
  } else if (fill != 0) {
    sink.put(fill);
  } else if (spaceWritten) {
    sink.put(' ');
  }
}

// A date code. Sinks provide: year(four), monthOrDay(e, n, isMonth), hour(e, flags),
// minute(e), seconds(e, n), designator(e, n), era(e, n) (returns the code it consumed),
// eraYear(e, n), put(c) for quoted texts, literal(c, rest) for plain and escaped characters.
// "G" codes expand once into the general picture the section's flags choose.
template <class Sink>
void walkDate(Sink& sink, const char* code, uint16_t flags, int depth) {
  for (size_t i = 0; code[i] != '\0';) {
    const char* e = code + i;
    size_t n = dateElementLength(e);
    switch (e[0]) {
      case 'Y':
        sink.year(e[1] == '4');
        break;
      case 'M':
      case 'D':
        sink.monthOrDay(e, n, e[0] == 'M');
        break;
      case 'H':
        sink.hour(e, flags);
        break;
      case 'I':
        sink.minute(e);
        break;
      case 'S':
        sink.seconds(e, n);
        break;
      case 'A':
        sink.designator(e, n);
        break;
      case 'P':
        n = sink.era(e, n);
        break;
      case 'O':
        sink.eraYear(e, n);
        break;
      case 'G':
        if (n == 2 && depth == 0) {
          uint16_t general = flags;
          const char* chosen = generalDateCode(e[1] - '0', flags, &general);
          walkDate(sink, chosen, general, 1);
        }
        break;
      case '\'':
      case '"':
        putQuoted(sink, e, n);
        break;
      case '\\':
        if (n == 2) sink.literal(e[1], e + 2);
        break;
      default:
        sink.literal(e[0], e + 1);
        break;
    }
    i += n;
  }
}

// A number code. Sinks provide: placeholder(kind), exponent(e) (returns the code it consumed),
// general(kind), put(c), currency(), point(), comma() and fill(c). placeholder and general return
// the code the walk goes on with from its start (the exponent form, a general mask) or nullptr to
// go on.
template <class Sink>
void walkNumber(Sink& sink, const char* code) {
  for (size_t i = 0; code[i] != '\0';) {
    const char* e = code + i;
    char c = e[0];
    size_t n = 1;
    const char* next = nullptr;
    switch (c) {
      case '#':
      case '0':
      case '9':
      case '?':
      case 'Z':
        next = sink.placeholder(c);
        break;
      case '$':
        sink.currency();
        break;
      case '.':
        sink.point();
        break;
      case ',':
        sink.comma();
        break;
      case '*':
        if (e[1] != '\0') {
          sink.fill(e[1]);
          n = 2;
        }
        break;
      case 'E':
        if (e[1] != '\0' && e[2] != '\0' && e[3] != '\0') {
          n = sink.exponent(e);
        }
        break;
      case 'G':
        if (e[1] != '\0') {
          next = sink.general(e[1]);
          n = 2;
        }
        break;
      case '\'':
      case '"':
        n = dateElementLength(e);
        putQuoted(sink, e, n);
        break;
      case '\\':
        if (e[1] != '\0') {
          sink.put(e[1]);  // a trail byte that follows is an ordinary literal
          n = 2;
        }
        break;
      default:
        sink.put(c);
        break;
    }
    if (next != nullptr) {
      code = next;
      i = 0;
    } else {
      i += n;
    }
  }
}

}  // namespace detail

#endif
