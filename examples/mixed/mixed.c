/* mixed.c: C and assembly in one program. main calls routines written in
   assembly (mixext.asm for the extended compiler program, mixtrad.asm for
   the non-extended one), with arguments and results of 8, 16, 24 and 32
   bits and a float; one of them, scale_plus, calls the C functions scale
   and offset. The results are in the variables below once main has
   returned. */
#ifdef __EXTENDEDzu__
#pragma config XINST = ON
#else
#pragma config XINST = OFF
#endif

/* Written in assembly. */
unsigned char add8(unsigned char a, unsigned char b);               /* a + b */
unsigned int join16(unsigned char high, unsigned char low);         /* high * 256 + low */
unsigned short long add24(unsigned short long x, unsigned int y);   /* x + y */
unsigned long join32(unsigned int high, unsigned int low);          /* high * 65536 + low */
float negate(float f);                                              /* -f */
unsigned long scale_plus(unsigned int x, unsigned char k);          /* scale(x, k) + offset(k) */

/* Defined in assembly: scale_plus leaves its k there. */
extern unsigned char last_k;

/* Counted up by scale_plus, by its step (1). */
unsigned char calls;

/* Called from assembly. */
unsigned long scale(unsigned int x, unsigned char k)
{
  return (unsigned long)x * k;
}

unsigned int base = 1000;               /* initialised: copied at start-up */

unsigned int offset(unsigned char k)
{
  return k + base;
}

/* A parameter of its own frame, read after a call of an assembly routine:
   the routine must leave the frame pointer as it found it. */
unsigned int after_call(unsigned int base)
{
  unsigned char three;
  three = add8(1, 2);
  return base + three;
}

unsigned char r8, r_k;
unsigned int r16, r_frame;
unsigned short long r24;
unsigned long r32, r_scaled;
float r_float;

void main(void)
{
  r8 = add8(200, 55);                   /* 255 */
  r16 = join16(0x12, 0x34);             /* 0x1234 */
  r24 = add24(0x10FFFF, 0x1234);        /* 0x111233 */
  r32 = join32(0xDEAD, 0xBEEF);         /* 0xDEADBEEF */
  r_float = negate(2.5);                /* -2.5 */
  r_scaled = scale_plus(1000, 70);      /* 70000 + 1070 = 71070 */
  r_k = last_k;                         /* 70; calls is 1 */
  r_frame = after_call(1000);           /* 1003 */
}
