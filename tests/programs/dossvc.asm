; DOSSVC.COM: prints what the services around the files answer, so the virtual PC and
; DOSBox can be compared on them: country information (38h, 6501h), the code page, the
; switch character, the double-byte table, long names, the machine name, truenames,
; extended open under each action, and C:'s parameter block's drive.
bits 16
cpu 8086
org 100h
        mov     dx, s_38                ; 38h: the country table but its case map address
        call    puts
        mov     ax, 3800h
        mov     dx, buf
        int     21h
        mov     ax, bx
        call    hexword
        mov     si, buf
        mov     cx, 18
        call    hexbytes
        mov     si, buf+16h
        mov     cx, 12
        call    hexbytes
        call    crlf
        mov     dx, s_65                ; 6501h: the head before the same table
        call    puts
        mov     ax, 6501h
        mov     bx, 0FFFFh
        mov     dx, 0FFFFh
        mov     cx, 41
        mov     di, buf
        int     21h
        call    carry
        mov     ax, cx
        call    hexword
        mov     si, buf
        mov     cx, 7
        call    hexbytes
        mov     ax, 6520h               ; capitals of a umlaut and of z
        mov     dl, 84h
        int     21h
        mov     al, dl
        call    hexbyte
        mov     ax, 6520h
        mov     dl, 'z'
        int     21h
        mov     al, dl
        call    hexbyte
        call    crlf
        mov     dx, s_misc
        call    puts
        mov     ax, 6601h
        int     21h
        call    carry
        mov     [word1], dx
        mov     ax, bx
        call    hexword
        mov     ax, [word1]
        call    hexword
        mov     ax, 3700h
        int     21h
        mov     [word1], dx
        call    hexbyte
        mov     al, [word1]
        call    hexbyte
        mov     ax, 7147h               ; the long-name current directory
        mov     si, buf
        int     21h
        call    carry
        call    hexword
        mov     ax, 5E00h
        mov     dx, buf
        mov     cx, 0FFFFh
        int     21h
        call    carry
        mov     al, ch
        call    hexbyte
        call    crlf

        mov     dx, s_60                ; truenames
        call    puts
        mov     si, t1
        call    truename
        mov     si, t2
        call    truename
        mov     si, t3
        call    truename
        mov     si, t4
        call    truename
        call    crlf

        mov     dx, s_6c                ; extended open: create, refuse, open, replace
        call    puts
        mov     bx, actions
.open:
        mov     dl, [bx]
        cmp     dl, 0FFh
        je      .opened
        push    bx
        xor     dh, dh
        mov     ax, 6C00h
        mov     bx, 0002h
        xor     cx, cx
        mov     si, n_x
        int     21h
        call    carry
        jc      .failed
        mov     bx, ax
        mov     ax, cx
        call    hexword
        mov     ah, 3Eh
        int     21h
        jmp     .next
.failed:
        call    hexword
.next:
        pop     bx
        inc     bx
        jmp     .open
.opened:
        mov     ah, 41h
        mov     dx, n_x
        int     21h
        call    crlf

        mov     dx, s_32                ; C:'s parameter block
        call    puts
        push    ds
        mov     ah, 32h
        mov     dl, 3
        int     21h
        mov     cl, [bx]
        mov     dx, [bx+2]
        pop     ds
        mov     [word1], dx
        mov     [word2], cl
        call    hexbyte
        mov     al, [word2]
        call    hexbyte
        call    crlf
        mov     ax, 4C00h
        int     21h

; The truename of the name at SI, or E and the error.
truename:
        mov     ah, 60h
        mov     di, buf
        int     21h
        jnc     .ok
        mov     dl, 'E'
        call    putc
        jmp     hexword
.ok:
        mov     si, buf
.char:
        mov     dl, [si]
        or      dl, dl
        jz      .end
        call    putc
        inc     si
        jmp     .char
.end:
        mov     dl, ' '
        jmp     putc

; C or - for the carry flag, keeping AX and the flags.
carry:
        pushf
        push    dx
        push    ax
        mov     dl, '-'
        jnc     .put
        mov     dl, 'C'
.put:
        call    putc
        pop     ax
        pop     dx
        popf
        ret

hexbytes:
        lodsb
        call    hexdigits
        loop    hexbytes
        mov     dl, ' '
        jmp     putc
hexword:
        push    ax
        mov     al, ah
        call    hexdigits
        pop     ax
hexbyte:
        call    hexdigits
        mov     dl, ' '
        jmp     putc
hexdigits:
        push    cx
        push    ax
        mov     cl, 4
        shr     al, cl
        call    digit
        pop     ax
        pop     cx
        and     al, 0Fh
digit:
        push    ax
        add     al, '0'
        cmp     al, '9'
        jbe     .out
        add     al, 7
.out:
        mov     dl, al
        call    putc
        pop     ax
        ret
putc:
        push    ax
        mov     ah, 02h
        int     21h
        pop     ax
        ret
puts:
        push    ax
        mov     ah, 09h
        int     21h
        pop     ax
        ret
crlf:
        mov     dx, s_crlf
        jmp     puts

s_38    db '38 $'
s_65    db '65 $'
s_misc  db 'misc $'
s_60    db '60 $'
s_6c    db '6C $'
s_32    db '32 $'
s_crlf  db 13, 10, '$'
t1      db 'foo.txt', 0
t2      db 'c:\sub\..\x.y', 0
t3      db '*.*', 0
t4      db 'q:x', 0
n_x     db 'X.TXT', 0
actions db 10h, 10h, 01h, 02h, 12h, 00h, 0FFh
word1   dw 0
word2   dw 0
buf     times 128 db 0
