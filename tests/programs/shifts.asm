; SHIFTS.COM: watches the BIOS shift flags (0040:0017) until a key comes, then ends with
; return code 1 if either Shift was seen held meanwhile, 0 if not.
bits 16
cpu 8086
org 100h
        xor     bl, bl
        mov     ax, 40h
        mov     es, ax
watch:  test    byte [es:17h], 03h      ; right Shift (bit 0) or left Shift (bit 1)
        jz      no_shift
        mov     bl, 1
no_shift:
        mov     ah, 01h                 ; a key waiting?
        int     16h
        jz      watch
        mov     ah, 00h
        int     16h
        mov     al, bl
        mov     ah, 4Ch
        int     21h
