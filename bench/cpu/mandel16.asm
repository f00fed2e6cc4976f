; A Mandelbrot set of 80 by 50 points in fixed point with 10 fraction bits in 16-bit
; registers, up to 64 iterations a point, as 8086 code does it: IMUL into DX:AX, then the
; product brought back to 10 fraction bits by shifts by one through the carry (SHL/RCL,
; SAR/RCR). The checksum sums the iterations of every point. "MANDEL16 N" runs N rounds
; and prints the checksum.
        cpu     8086
        org     100h

kFraction       equ     10
kOne            equ     1 << kFraction
kWidth          equ     80
kHeight         equ     50
kIterations     equ     64

start:
%include "rounds.inc"
        mov     word [sum], 0
outer:
        mov     word [cy], -(kOne * 5 / 4)
        mov     word [row], kHeight
each_row:
        mov     bp, -(kOne * 2)         ; the point's real part
        mov     word [column], kWidth
each_point:
        xor     si, si                  ; x
        xor     di, di                  ; y
        mov     cx, kIterations
iterate:
        ; x*x and y*y, unsigned: below 64 they fit 16 bits with 10 fraction bits
        mov     ax, si
        imul    si
        shl     ax, 1
        rcl     dx, 1
        shl     ax, 1
        rcl     dx, 1
        shl     ax, 1
        rcl     dx, 1
        shl     ax, 1
        rcl     dx, 1
        shl     ax, 1
        rcl     dx, 1
        shl     ax, 1
        rcl     dx, 1
        mov     bx, dx                  ; x*x
        mov     ax, di
        imul    di
        shl     ax, 1
        rcl     dx, 1
        shl     ax, 1
        rcl     dx, 1
        shl     ax, 1
        rcl     dx, 1
        shl     ax, 1
        rcl     dx, 1
        shl     ax, 1
        rcl     dx, 1
        shl     ax, 1
        rcl     dx, 1                   ; y*y
        mov     ax, bx
        add     ax, dx
        cmp     ax, 4 * kOne
        ja      escaped
        sub     bx, dx                  ; x*x - y*y
        ; 2*x*y: the product shifted right by 9, through DX:AX
        mov     ax, si
        imul    di
        sar     dx, 1
        rcr     ax, 1
        sar     dx, 1
        rcr     ax, 1
        sar     dx, 1
        rcr     ax, 1
        sar     dx, 1
        rcr     ax, 1
        sar     dx, 1
        rcr     ax, 1
        sar     dx, 1
        rcr     ax, 1
        sar     dx, 1
        rcr     ax, 1
        sar     dx, 1
        rcr     ax, 1
        sar     dx, 1
        rcr     ax, 1
        add     ax, [cy]
        mov     di, ax
        mov     si, bx
        add     si, bp
        dec     cx
        jnz     iterate
escaped:
        add     [sum], cx
        add     bp, kOne * 3 / kWidth
        dec     word [column]
        jnz     each_point
        add     word [cy], kOne * 5 / 2 / kHeight
        dec     word [row]
        jnz     each_row

        ; on to the next round while rounds are left (none counted when the tail gave
        ; none), then "checksum XXXX" and INT 21h 4Ch
        mov     ax, [rounds]
        test    ax, ax
        jz      outer
        dec     ax
        mov     [rounds], ax
        jnz     outer
        mov     dx, checksum_text
        mov     ah, 09h
        int     21h
        mov     bx, [sum]
        mov     cx, 4
hex_digit:
        push    cx
        mov     cl, 4
        rol     bx, cl
        pop     cx
        mov     al, bl
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     print_digit
        add     al, 'A' - '0' - 10
print_digit:
        mov     dl, al
        mov     ah, 02h
        int     21h
        loop    hex_digit
        mov     dx, line_end
        mov     ah, 09h
        int     21h
        mov     ax, 4C00h
        int     21h

checksum_text:  db      'checksum $'
line_end:       db      13, 10, '$'
rounds: dw      0
sum:    dw      0
cy:     dw      0
row:    dw      0
column: dw      0
