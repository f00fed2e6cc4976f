; OPCODE.COM: runs a near conditional jump of the 80386 (0F 83), as NASM assembles
; "jnc near". With any command tail it first hooks INT 6 and ends with return code 6
; from its handler.
bits 16
cpu 386
org 100h
        cmp     byte [80h], 0
        je      run
        mov     ax, 2506h
        mov     dx, handler
        int     21h
run:    clc
        jnc     near done
done:   mov     ax, 4C00h
        int     21h
handler:
        mov     ax, 4C06h
        int     21h
