; main.asm: toggles bit 0 of a latch, calling the delay routine of the
; library between toggles (object mode).
        LIST    P=ZNDE23X
        EXTERN  delay

        UDATA_ACS
latch   RES     1

VECTORS CODE    0x0
        GOTO    start

MAIN    CODE
start:  CLRF    latch, 0
loop:   BTG     latch, 0, 0
        CALL    delay
        BRA     loop
        END
