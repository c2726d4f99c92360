/* calc.c: 16- and 32-bit multiplication and division and a float, the
   arithmetic that compiled code leaves to the math library. It builds with
   either compiler program: the extended one links the software-stack
   routines of mathlib/, the non-extended one the access-RAM routines of
   traditional/. The results stay in the variables below for a debugger
   (or a simulator) to read once main has returned. */

/* Code of the extended program runs only with XINST = ON, code of the
   non-extended program only with XINST = OFF; each program defines its own
   macro. The watchdog is off so that it never resets a long computation. */
#ifdef __EXTENDEDzu__
#pragma config XINST = ON, WDT = OFF
#else
#pragma config XINST = OFF, WDT = OFF
#endif

/* volatile: read at run time, so the compiler cannot work the results out
   itself and leave no library call to link. */
volatile unsigned int width = 300, height = 250;
volatile unsigned long big = 123456789, step = 1000;
volatile long debt = -1234567, parts = 89;

unsigned int area;                  /* 16-bit product, kept to 16 bits */
unsigned long product, quotient, remainder;
long share, rest, owed;
float ratio;
long hundredths;

void main(void)
{
  area = width * height;
  product = big * step;
  quotient = big / step;
  remainder = big % step;
  share = debt / parts;             /* rounds toward zero */
  rest = debt % parts;              /* takes the dividend's sign */
  owed = debt * parts;
  ratio = (float)big / 7.0;
  hundredths = (long)(ratio * 100.0);
}
