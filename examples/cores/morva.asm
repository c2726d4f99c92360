; morva.asm: adds 1 to 5 in a loop and leaves the sum, 15, in `total`, a
; register of data bank 2, for the Morva device MRVD01 (two program pages
; of 0x800 words, four data banks of 0x80 bytes). The addition is a
; subroutine in program page 1, reached with PAGESEL; BANKSEL selects the
; banks. It takes the external interrupt meanwhile and counts it in
; `ticks`. Numbers without a prefix would be hexadecimal: every constant
; here is written 0x.. or D'..'.
        LIST    P=MRVD01

STATUS  EQU     0x03            ; in every bank
PCLATH  EQU     0x0A
INTCON  EQU     0x0B
GIE     EQU     7               ; INTCON bits: interrupts on,
INTE    EQU     4               ; the external interrupt on,
INTF    EQU     1               ; the external interrupt came

BANK0   UDATA
count   RES     1               ; the next number to add
sum     RES     1
ticks   RES     1               ; interrupts taken
status_save RES 1               ; the interrupted code's STATUS and PCLATH
pclath_save RES 1

BANK2   UDATA
total   RES     1

; The interrupt entry saves W before it knows the bank: at the same place,
; 0x7F, in each of the four banks.
W_SAVE0 UDATA   0x07F
w_save  RES     1
W_SAVE1 UDATA   0x0FF
        RES     1
W_SAVE2 UDATA   0x17F
        RES     1
W_SAVE3 UDATA   0x1FF
        RES     1

; A Morva device starts at 0 and takes its interrupt at 4.
RESET_VECTOR CODE 0x000
        GOTO    start

; The interrupt entry: W and STATUS first, before anything changes them;
; then PCLATH, which the interrupted code may have left on page 1, saved
; and cleared, so that the GOTO goes to `isr` in page 0.
INT_VECTOR CODE 0x004
        MOVWF   w_save          ; in whichever bank is selected
        SWAPF   STATUS, W       ; SWAPF changes no flag
        CLRF    STATUS          ; bank 0
        MOVWF   status_save
        MOVF    PCLATH, W
        MOVWF   pclath_save
        CLRF    PCLATH          ; page 0
        GOTO    isr

MAIN    CODE    0x00C           ; after the interrupt entry
start:
        BSF     INTCON, INTE    ; the external interrupt ...
        BSF     INTCON, GIE     ; ... and interrupts on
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

; The interrupt's work, in bank 0 and page 0 as the entry left them: count
; it, clear its flag, and give back what the entry saved.
isr:
        INCF    ticks, F
        BCF     INTCON, INTF
        MOVF    pclath_save, W
        MOVWF   PCLATH
        SWAPF   status_save, W
        MOVWF   STATUS          ; the interrupted code's bank and flags
        SWAPF   w_save, F       ; in that bank; SWAPF keeps the flags
        SWAPF   w_save, W
        RETFIE

; In program page 1.
PAGE1   CODE    0x800
add_count:
        MOVF    count, W
        ADDWF   sum, F
        RETURN
        END
