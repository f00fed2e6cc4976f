; LONGPATH.COM: deletes .\.\ ... .\HELLO.BAK, a path of 129 characters, one more than
; DOS takes. Return code 0 when DOS refuses it with error 3 (path not found), 1 when
; the delete succeeded, 2 for any other error.
bits 16
cpu 8086
org 100h
        mov     ah, 41h
        mov     dx, path
        int     21h
        mov     bl, 1
        jnc     done
        mov     bl, 2
        cmp     ax, 3
        jne     done
        xor     bl, bl
done:   mov     al, bl
        mov     ah, 4Ch
        int     21h

path    times 60 db '.\'
        db      'HELLO.BAK', 0
