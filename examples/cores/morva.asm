; morva.asm: adds 1 to 5 in a loop and leaves the sum, 15, in `total`, a
; register of data bank 2, for the Morva device MRVD01 (two program pages
; of 0x800 words, four data banks of 0x80 bytes). The addition is a
; subroutine in program page 1, reached with PAGESEL; BANKSEL selects the
; banks. Numbers without a prefix would be hexadecimal: every constant
; here is written 0x.. or D'..'.
        LIST    P=MRVD01

BANK0   UDATA
count   RES     1               ; the next number to add
sum     RES     1

BANK2   UDATA
total   RES     1

; A Morva device starts at 0 and takes its interrupt at 4.
RESET_VECTOR CODE 0x000
        GOTO    start

MAIN    CODE    0x005           ; after the interrupt vector
start:
        BANKSEL count
        MOVLW   D'5'
        MOVWF   count
        CLRF    sum
loop:                           ; a label on a line of its own: BANKSEL and
        PAGESEL add_count       ; PAGESEL take none
        CALL    add_count
        PAGESEL loop
        DECFSZ  count, F
        GOTO    loop
        MOVF    sum, W
        BANKSEL total
        MOVWF   total
done:   GOTO    done

; In program page 1.
PAGE1   CODE    0x800
add_count:
        MOVF    count, W
        ADDWF   sum, F
        RETURN
        END
