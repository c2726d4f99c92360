/* blink.c: toggles bit 0 of a latch, with a delay loop between. */
#define DELAY 255

/* The code is compiled for the extended instruction set, which the device
   runs only when its configuration says so; the watchdog would reset the
   endless loop. `zorvan --help-config -p DEVICE` lists every setting. */
#pragma config XINST = ON, WDT = OFF

/* near data must lie in an access section. */
#pragma udata access io_data
volatile near unsigned char latch;
#pragma udata

static void delay(unsigned char count)
{
  while (count != 0)
    count--;
}

void main(void)
{
  latch = 0;
  for (;;) {
    latch ^= 1;
    delay(DELAY);
  }
}
