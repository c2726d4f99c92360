/* csmith.h: the run-time support of the generated test programs, the same
 * for both targets of the differential test (this tool chain's simulator
 * and the AVR oracle), where int has 16 bits and long 32.
 *
 * It gives the fixed-width types (no 64-bit ones), the "safe" arithmetic
 * functions that the generated code calls for every operation that could
 * overflow, divide by zero or shift too far (each gives its first operand
 * back in those cases, so that no result depends on undefined behaviour),
 * and the checksum: a CRC-32 (reflected, polynomial 0xEDB88320) over the
 * four little-endian bytes of each global's value, computed bit by bit so
 * that no table takes data memory. main ends with platform_main_end(), which
 * leaves the checksum in zv_checksum and sets zv_done to 0x5A; on the AVR
 * it also prints "checksum=XXXXXXXX" on the first UART and stops the
 * simulator.
 *
 * Constants here are written so that both dialects give them the same
 * type: no unsuffixed or "U"-only constants above 0x7FFF, and none with
 * "U" alone below 0x100. No local has an initialiser that is not constant:
 * the compiler refuses those when locals are static (-scs).
 *
 * The parameters and locals of the functions here are automatic whatever
 * the compiler's default storage class (-scs and -sco make it static or
 * overlay), so that these functions take no bytes of a program's sections
 * and only the generated functions' own parameters follow the option: the
 * locals are declared auto, the parameters ZV_AUTO, which is auto for this
 * compiler and nothing for the oracle, where a parameter takes no storage
 * class but register.
 */
#ifndef ZV_CSMITH_H
#define ZV_CSMITH_H

typedef signed char int8_t;
typedef unsigned char uint8_t;
typedef int int16_t;
typedef unsigned int uint16_t;
typedef long int32_t;
typedef unsigned long uint32_t;

#define INT8_MIN (-127 - 1)
#define INT8_MAX 127
#define UINT8_MAX 255
#define INT16_MIN (-32767 - 1)
#define INT16_MAX 32767
#define UINT16_MAX 0xFFFFU
#define INT32_MIN (-2147483647L - 1)
#define INT32_MAX 2147483647L
#define UINT32_MAX 0xFFFFFFFFUL

#ifdef __AVR__
#define ZV_AUTO
#else
#define ZV_AUTO auto
#endif

uint32_t crc32_context = 0xFFFFFFFFUL;
uint32_t zv_checksum;
uint8_t zv_done;

static void zv_crc_byte(ZV_AUTO uint8_t b)
{
  auto uint8_t k;
  crc32_context ^= b;
  for (k = 0; k < 8; k++) {
    if (crc32_context & 1)
      crc32_context = (crc32_context >> 1) ^ 0xEDB88320UL;
    else
      crc32_context = crc32_context >> 1;
  }
}

static void zv_crc_value(ZV_AUTO uint32_t v)
{
  zv_crc_byte((uint8_t)(v & 0xFF));
  zv_crc_byte((uint8_t)((v >> 8) & 0xFF));
  zv_crc_byte((uint8_t)((v >> 16) & 0xFF));
  zv_crc_byte((uint8_t)((v >> 24) & 0xFF));
}

static void zv_crc_bytes(ZV_AUTO const uint8_t *p, ZV_AUTO int n)
{
  auto int i;
  for (i = 0; i < n; i++)
    zv_crc_byte(p[i]);
}

#define crc32_gentab()
#define transparent_crc(value, name, flag) zv_crc_value((uint32_t)(value))
#define transparent_crc_bytes(pointer, size, name, flag) zv_crc_bytes((const uint8_t *)(pointer), (size))
#define platform_main_begin()

#ifdef __AVR__
#include <avr/io.h>
#include <avr/interrupt.h>
#include <avr/sleep.h>

static void zv_put(char c)
{
  while (!(UCSR0A & (1 << UDRE0)))
    ;
  UDR0 = c;
}
#endif

static void platform_main_end(ZV_AUTO uint32_t checksum, ZV_AUTO int flag)
{
  zv_checksum = checksum;
  zv_done = 0x5A;
#ifdef __AVR__
  {
    static const char digits[] = "0123456789ABCDEF";
    const char *text = "checksum=";
    int shift;
    while (*text)
      zv_put(*text++);
    for (shift = 28; shift >= 0; shift -= 4)
      zv_put(digits[(checksum >> shift) & 15]);
    zv_put('\n');
    cli();
    sleep_cpu();
  }
#endif
}

/* A program that calls none of the safe functions (scripts/mixed_gen.py's)
 * may leave them out with ZV_NO_SAFE_MATH, and spare their compilation. */
#ifndef ZV_NO_SAFE_MATH

/* int8_t */

static int8_t safe_unary_minus_func_int8_t_s(ZV_AUTO int8_t si)
{
  if (si == INT8_MIN)
    return si;
  return -si;
}

static int8_t safe_add_func_int8_t_s_s(ZV_AUTO int8_t a, ZV_AUTO int8_t b)
{
  if ((a > 0 && b > 0 && a > INT8_MAX - b) || (a < 0 && b < 0 && a < INT8_MIN - b))
    return a;
  return a + b;
}

static int8_t safe_sub_func_int8_t_s_s(ZV_AUTO int8_t a, ZV_AUTO int8_t b)
{
  if ((b < 0 && a > INT8_MAX + b) || (b > 0 && a < INT8_MIN + b))
    return a;
  return a - b;
}

static int8_t safe_mul_func_int8_t_s_s(ZV_AUTO int8_t a, ZV_AUTO int8_t b)
{
  auto int r;
  r = (int)a * (int)b;
  if (r > INT8_MAX || r < INT8_MIN)
    return a;
  return (int8_t)r;
}

static int8_t safe_div_func_int8_t_s_s(ZV_AUTO int8_t a, ZV_AUTO int8_t b)
{
  if (b == 0 || (a == INT8_MIN && b == -1))
    return a;
  return a / b;
}

static int8_t safe_mod_func_int8_t_s_s(ZV_AUTO int8_t a, ZV_AUTO int8_t b)
{
  if (b == 0 || (a == INT8_MIN && b == -1))
    return a;
  return a % b;
}

static int8_t safe_lshift_func_int8_t_s_s(ZV_AUTO int8_t left, ZV_AUTO int right)
{
  if (left < 0 || right < 0 || right >= 8 || left > (INT8_MAX >> right))
    return left;
  return left << right;
}

static int8_t safe_lshift_func_int8_t_s_u(ZV_AUTO int8_t left, ZV_AUTO unsigned int right)
{
  if (left < 0 || right >= 8 || left > (INT8_MAX >> right))
    return left;
  return left << right;
}

static int8_t safe_rshift_func_int8_t_s_s(ZV_AUTO int8_t left, ZV_AUTO int right)
{
  if (left < 0 || right < 0 || right >= 8)
    return left;
  return left >> right;
}

static int8_t safe_rshift_func_int8_t_s_u(ZV_AUTO int8_t left, ZV_AUTO unsigned int right)
{
  if (left < 0 || right >= 8)
    return left;
  return left >> right;
}

/* int16_t */

static int16_t safe_unary_minus_func_int16_t_s(ZV_AUTO int16_t si)
{
  if (si == INT16_MIN)
    return si;
  return -si;
}

static int16_t safe_add_func_int16_t_s_s(ZV_AUTO int16_t a, ZV_AUTO int16_t b)
{
  if ((a > 0 && b > 0 && a > INT16_MAX - b) || (a < 0 && b < 0 && a < INT16_MIN - b))
    return a;
  return a + b;
}

static int16_t safe_sub_func_int16_t_s_s(ZV_AUTO int16_t a, ZV_AUTO int16_t b)
{
  if ((b < 0 && a > INT16_MAX + b) || (b > 0 && a < INT16_MIN + b))
    return a;
  return a - b;
}

static int16_t safe_mul_func_int16_t_s_s(ZV_AUTO int16_t a, ZV_AUTO int16_t b)
{
  auto long r;
  r = (long)a * (long)b;
  if (r > INT16_MAX || r < INT16_MIN)
    return a;
  return (int16_t)r;
}

static int16_t safe_div_func_int16_t_s_s(ZV_AUTO int16_t a, ZV_AUTO int16_t b)
{
  if (b == 0 || (a == INT16_MIN && b == -1))
    return a;
  return a / b;
}

static int16_t safe_mod_func_int16_t_s_s(ZV_AUTO int16_t a, ZV_AUTO int16_t b)
{
  if (b == 0 || (a == INT16_MIN && b == -1))
    return a;
  return a % b;
}

static int16_t safe_lshift_func_int16_t_s_s(ZV_AUTO int16_t left, ZV_AUTO int right)
{
  if (left < 0 || right < 0 || right >= 16 || left > (INT16_MAX >> right))
    return left;
  return left << right;
}

static int16_t safe_lshift_func_int16_t_s_u(ZV_AUTO int16_t left, ZV_AUTO unsigned int right)
{
  if (left < 0 || right >= 16 || left > (INT16_MAX >> right))
    return left;
  return left << right;
}

static int16_t safe_rshift_func_int16_t_s_s(ZV_AUTO int16_t left, ZV_AUTO int right)
{
  if (left < 0 || right < 0 || right >= 16)
    return left;
  return left >> right;
}

static int16_t safe_rshift_func_int16_t_s_u(ZV_AUTO int16_t left, ZV_AUTO unsigned int right)
{
  if (left < 0 || right >= 16)
    return left;
  return left >> right;
}

/* int32_t */

static int32_t safe_unary_minus_func_int32_t_s(ZV_AUTO int32_t si)
{
  if (si == INT32_MIN)
    return si;
  return -si;
}

static int32_t safe_add_func_int32_t_s_s(ZV_AUTO int32_t a, ZV_AUTO int32_t b)
{
  if ((a > 0 && b > 0 && a > INT32_MAX - b) || (a < 0 && b < 0 && a < INT32_MIN - b))
    return a;
  return a + b;
}

static int32_t safe_sub_func_int32_t_s_s(ZV_AUTO int32_t a, ZV_AUTO int32_t b)
{
  if ((b < 0 && a > INT32_MAX + b) || (b > 0 && a < INT32_MIN + b))
    return a;
  return a - b;
}

static int32_t safe_mul_func_int32_t_s_s(ZV_AUTO int32_t a, ZV_AUTO int32_t b)
{
  if (a > 0) {
    if (b > 0) {
      if (a > INT32_MAX / b)
        return a;
    } else if (b < INT32_MIN / a) {
      return a;
    }
  } else if (b > 0) {
    if (a < INT32_MIN / b)
      return a;
  } else if (a != 0 && b < INT32_MAX / a) {
    return a;
  }
  return a * b;
}

static int32_t safe_div_func_int32_t_s_s(ZV_AUTO int32_t a, ZV_AUTO int32_t b)
{
  if (b == 0 || (a == INT32_MIN && b == -1))
    return a;
  return a / b;
}

static int32_t safe_mod_func_int32_t_s_s(ZV_AUTO int32_t a, ZV_AUTO int32_t b)
{
  if (b == 0 || (a == INT32_MIN && b == -1))
    return a;
  return a % b;
}

static int32_t safe_lshift_func_int32_t_s_s(ZV_AUTO int32_t left, ZV_AUTO int right)
{
  if (left < 0 || right < 0 || right >= 32 || left > (INT32_MAX >> right))
    return left;
  return left << right;
}

static int32_t safe_lshift_func_int32_t_s_u(ZV_AUTO int32_t left, ZV_AUTO unsigned int right)
{
  if (left < 0 || right >= 32 || left > (INT32_MAX >> right))
    return left;
  return left << right;
}

static int32_t safe_rshift_func_int32_t_s_s(ZV_AUTO int32_t left, ZV_AUTO int right)
{
  if (left < 0 || right < 0 || right >= 32)
    return left;
  return left >> right;
}

static int32_t safe_rshift_func_int32_t_s_u(ZV_AUTO int32_t left, ZV_AUTO unsigned int right)
{
  if (left < 0 || right >= 32)
    return left;
  return left >> right;
}

/* uint8_t */

static uint8_t safe_unary_minus_func_uint8_t_u(ZV_AUTO uint8_t ui)
{
  return (uint8_t)-ui;
}

static uint8_t safe_add_func_uint8_t_u_u(ZV_AUTO uint8_t a, ZV_AUTO uint8_t b)
{
  return (uint8_t)(a + b);
}

static uint8_t safe_sub_func_uint8_t_u_u(ZV_AUTO uint8_t a, ZV_AUTO uint8_t b)
{
  return (uint8_t)(a - b);
}

static uint8_t safe_mul_func_uint8_t_u_u(ZV_AUTO uint8_t a, ZV_AUTO uint8_t b)
{
  return (uint8_t)((unsigned int)a * (unsigned int)b);
}

static uint8_t safe_div_func_uint8_t_u_u(ZV_AUTO uint8_t a, ZV_AUTO uint8_t b)
{
  if (b == 0)
    return a;
  return a / b;
}

static uint8_t safe_mod_func_uint8_t_u_u(ZV_AUTO uint8_t a, ZV_AUTO uint8_t b)
{
  if (b == 0)
    return a;
  return a % b;
}

static uint8_t safe_lshift_func_uint8_t_u_s(ZV_AUTO uint8_t left, ZV_AUTO int right)
{
  if (right < 0 || right >= 8 || left > (UINT8_MAX >> right))
    return left;
  return (uint8_t)(left << right);
}

static uint8_t safe_lshift_func_uint8_t_u_u(ZV_AUTO uint8_t left, ZV_AUTO unsigned int right)
{
  if (right >= 8 || left > (UINT8_MAX >> right))
    return left;
  return (uint8_t)(left << right);
}

static uint8_t safe_rshift_func_uint8_t_u_s(ZV_AUTO uint8_t left, ZV_AUTO int right)
{
  if (right < 0 || right >= 8)
    return left;
  return left >> right;
}

static uint8_t safe_rshift_func_uint8_t_u_u(ZV_AUTO uint8_t left, ZV_AUTO unsigned int right)
{
  if (right >= 8)
    return left;
  return left >> right;
}

/* uint16_t */

static uint16_t safe_unary_minus_func_uint16_t_u(ZV_AUTO uint16_t ui)
{
  return (uint16_t)-ui;
}

static uint16_t safe_add_func_uint16_t_u_u(ZV_AUTO uint16_t a, ZV_AUTO uint16_t b)
{
  return (uint16_t)(a + b);
}

static uint16_t safe_sub_func_uint16_t_u_u(ZV_AUTO uint16_t a, ZV_AUTO uint16_t b)
{
  return (uint16_t)(a - b);
}

static uint16_t safe_mul_func_uint16_t_u_u(ZV_AUTO uint16_t a, ZV_AUTO uint16_t b)
{
  return (uint16_t)(a * b);
}

static uint16_t safe_div_func_uint16_t_u_u(ZV_AUTO uint16_t a, ZV_AUTO uint16_t b)
{
  if (b == 0)
    return a;
  return a / b;
}

static uint16_t safe_mod_func_uint16_t_u_u(ZV_AUTO uint16_t a, ZV_AUTO uint16_t b)
{
  if (b == 0)
    return a;
  return a % b;
}

static uint16_t safe_lshift_func_uint16_t_u_s(ZV_AUTO uint16_t left, ZV_AUTO int right)
{
  if (right < 0 || right >= 16 || left > (UINT16_MAX >> right))
    return left;
  return (uint16_t)(left << right);
}

static uint16_t safe_lshift_func_uint16_t_u_u(ZV_AUTO uint16_t left, ZV_AUTO unsigned int right)
{
  if (right >= 16 || left > (UINT16_MAX >> right))
    return left;
  return (uint16_t)(left << right);
}

static uint16_t safe_rshift_func_uint16_t_u_s(ZV_AUTO uint16_t left, ZV_AUTO int right)
{
  if (right < 0 || right >= 16)
    return left;
  return left >> right;
}

static uint16_t safe_rshift_func_uint16_t_u_u(ZV_AUTO uint16_t left, ZV_AUTO unsigned int right)
{
  if (right >= 16)
    return left;
  return left >> right;
}

/* uint32_t */

static uint32_t safe_unary_minus_func_uint32_t_u(ZV_AUTO uint32_t ui)
{
  return (uint32_t)-ui;
}

static uint32_t safe_add_func_uint32_t_u_u(ZV_AUTO uint32_t a, ZV_AUTO uint32_t b)
{
  return (uint32_t)(a + b);
}

static uint32_t safe_sub_func_uint32_t_u_u(ZV_AUTO uint32_t a, ZV_AUTO uint32_t b)
{
  return (uint32_t)(a - b);
}

static uint32_t safe_mul_func_uint32_t_u_u(ZV_AUTO uint32_t a, ZV_AUTO uint32_t b)
{
  return (uint32_t)(a * b);
}

static uint32_t safe_div_func_uint32_t_u_u(ZV_AUTO uint32_t a, ZV_AUTO uint32_t b)
{
  if (b == 0)
    return a;
  return a / b;
}

static uint32_t safe_mod_func_uint32_t_u_u(ZV_AUTO uint32_t a, ZV_AUTO uint32_t b)
{
  if (b == 0)
    return a;
  return a % b;
}

static uint32_t safe_lshift_func_uint32_t_u_s(ZV_AUTO uint32_t left, ZV_AUTO int right)
{
  if (right < 0 || right >= 32 || left > (UINT32_MAX >> right))
    return left;
  return (uint32_t)(left << right);
}

static uint32_t safe_lshift_func_uint32_t_u_u(ZV_AUTO uint32_t left, ZV_AUTO unsigned int right)
{
  if (right >= 32 || left > (UINT32_MAX >> right))
    return left;
  return (uint32_t)(left << right);
}

static uint32_t safe_rshift_func_uint32_t_u_s(ZV_AUTO uint32_t left, ZV_AUTO int right)
{
  if (right < 0 || right >= 32)
    return left;
  return left >> right;
}

static uint32_t safe_rshift_func_uint32_t_u_u(ZV_AUTO uint32_t left, ZV_AUTO unsigned int right)
{
  if (right >= 32)
    return left;
  return left >> right;
}

#endif /* ZV_NO_SAFE_MATH */

#endif
