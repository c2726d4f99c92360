; delay.asm: counts a register down from 255, for the library.
        LIST    P=ZNDE23X
        GLOBAL  delay

        UDATA_ACS
count   RES     1

DELAY   CODE
delay:  MOVLW   0xFF
        MOVWF   count, 0
again:  DECFSZ  count, 1, 0
        BRA     again
        RETURN  0
        END
